#!/usr/bin/env bash
# Stamps the real program with a tail, signs the result with a test certificate made here,
# and checks that the signature verifies, that it covers the tail and that the program's
# reader still finds the tail in the signed file.
#   sign_test.sh SOURCE_DIR QUENLO_EXE QUENLO_TAIL_EXE WINEPREFIX REPORT_XML
set -uo pipefail
src="$1" program="$2" tool="$3" prefix="$4" report="$5"
. "$src/tools/test/junit.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
check() { junit_check "$@"; }
wine_tool() { "$src/tools/wine/run.sh" "$prefix" "$tool" "$@"; }

cat >"$work/tail.ini" <<'TAIL'
[WEB]
value=
[SKIN]
value=4
[LANG]
value=en
[SETUP_HOST_URL]
value=https://setups.test
[INSTALLER_HOST_URL]
value=https://pages.test
[REPORTING_URL]
value=https://reports.test
[DEFAULTS]
Default_SKIN=4
Default_LANG=0
Default_INSTALLER_HOST_URL=https://pages.test
[BRAND_ID]
value=17
[BRAND_NAME]
value=Glimmer
[BRAND_BACKEND_NAME]
value=GlimmerBE
[LANGUAGES]
value=0,5
[SETUPS]
4.mlcA=p-1-en-4-7.24-0-26
4.mlcB=p-1-en-4-7.6-1-1
4.mlcA.Percentage=100
4.mlcB.Percentage=0
4.mlcA.TestVer=
4.mlcB.TestVer=
[SDL_NAME]
value=Glimmer
[ENV]
value=GIB
[SETUP_HOST_URL_DIRECT]
value=https://setups.test
[ELASTIC_REPORTS]
url=https://logs.test/collect
target=glimmer
[elog]
value=1
[ENABLE_QUICK_HISTORY_TABLE]
value=1
[ENABLE_QUICK_RING_TABLE]
value=1
[ENABLE_QUICK_TOUR_TABLE]
value=1
[IsBranded]
value=1
[BCPath]
value=Glimmer\
[IP_Main]
value=main.test
[IP1_Main]
value=main1.test
[IP_Cache]
value=cache.test
[IP1_Cache]
value=cache1.test
[SSL]
value=1
[SSL1]
value=1
[S_IP]
value=s.test
[Curr_Ver]
value="ver=p-1-en-4-7.24-0;bin=26;"
TAIL

check "stamp" wine_tool stamp "Z:$program" "Z:$work/tail.ini" -o "Z:$work/stamped.exe"
check "test certificate" openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
  -subj "/CN=Quenlo Test Signing" -days 2
check "sign" osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -n Quenlo -in "$work/stamped.exe" \
  -out "$work/signed.exe"
check "signature verifies" osslsigncode verify -CAfile "$work/cert.pem" -in "$work/signed.exe"
# The certificate table starts after the tail block, so the signature covers the block.
check "signature after the tail" python3 - "$work/stamped.exe" "$work/signed.exe" <<'PY'
import struct, sys
stamped = open(sys.argv[1], "rb").read()
signed = open(sys.argv[2], "rb").read()
pe = struct.unpack_from("<I", signed, 0x3C)[0]
opt = pe + 24
dirs = opt + (96 if struct.unpack_from("<H", signed, opt)[0] == 0x10B else 112)
offset, size = struct.unpack_from("<II", signed, dirs + 32)
tail_at = stamped.find(b"\r\n[WEB]\r\n")
assert tail_at > 0 and offset >= len(stamped) and offset + size <= len(signed), (tail_at, offset, len(stamped))
assert signed[tail_at:len(stamped)] == stamped[tail_at:], "the block is unchanged in the signed file"
PY
wine_tool show "Z:$work/signed.exe" >"$work/signed.txt" 2>>"$junit_log"
wine_tool show "Z:$work/tail.ini" >"$work/tail.txt" 2>>"$junit_log"
check "tail read from the signed file" grep -qx "BRAND_NAME=Glimmer" "$work/signed.txt"
check "same tail as the tail.ini" cmp "$work/signed.txt" "$work/tail.txt"
check "check finds nothing" wine_tool check "Z:$work/signed.exe"
check "a signed file is refused" bash -c "! '$src/tools/wine/run.sh' '$prefix' '$tool' stamp 'Z:$work/signed.exe' 'Z:$work/tail.ini' -o 'Z:$work/again.exe'"
check "a stripped signed file still has its tail" bash -c "'$src/tools/wine/run.sh' '$prefix' '$tool' stamp 'Z:$work/signed.exe' 'Z:$work/tail.ini' -o 'Z:$work/again.exe' --strip-signature 2>&1 | grep -q 'already has a tail'"

# urls --probe asks through WinINet, here against a loopback server with one package.
mkdir -p "$work/www/Setups/Glimmer/en/p-1-en-4-7.24-0/26/GIB"
head -c 4321 /dev/zero >"$work/www/Setups/Glimmer/en/p-1-en-4-7.24-0/26/GIB/bundle.zip"
/usr/bin/python3 -u -c 'import functools, http.server, sys
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), functools.partial(http.server.SimpleHTTPRequestHandler, directory=sys.argv[1]))
print(server.server_address[1], flush=True)
server.serve_forever()' "$work/www" >"$work/port" 2>/dev/null &
server=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
host="http://127.0.0.1:$(cat "$work/port")"
sed -e "s#https://[a-z0-9.]*\.test#$host#g" "$work/tail.ini" >"$work/local.ini"
wine_tool urls --probe "Z:$work/local.ini" >"$work/probe.txt" 2>&1
kill "$server"
check "probe finds the package" grep -qF "package en: $host/Setups/Glimmer/en/p-1-en-4-7.24-0/26/GIB/bundle.zip  (100 of 100 draws)  -> HEAD 200, 4321 bytes" "$work/probe.txt"
check "probe reports a missing page" grep -qF "page: $host/Glimmer/index.html  -> HEAD 404" "$work/probe.txt"
check "probe ends with the count" grep -qx "[0-9]* addresses did not answer as they must" "$work/probe.txt"

# The Windows build tells warnings (1) from input it cannot read or refuses (2), as the native one.
exit_code() { # expected code, then the tool's arguments
  local want="$1" got=0
  shift
  wine_tool "$@" >>"$work/out" 2>&1 || got=$?
  [ "$got" -eq "$want" ] || { echo "exit code $got, not $want: $*" >&2; return 1; }
}
mkdir -p "$work/folder"
sed "s/^value=Glimmer\$/value=$(printf 'n%.0s' {1..100})/" "$work/tail.ini" >"$work/long.ini"
printf '[\0S\0K\0I\0N\0]\0' >"$work/wide.ini"
check "a folder cannot be read" exit_code 2 show "Z:$work/folder"
check "a UTF-16 tail without its mark is refused" exit_code 2 check "Z:$work/wide.ini"
# A tail saved by Windows Notepad as "Unicode" reads as the same tail saved as "ANSI".
wine_tool show "Z:$src/tests/config/tails/notepad-ansi.ini" >"$work/ansi.txt" 2>>"$junit_log"
wine_tool show "Z:$src/tests/config/tails/notepad-unicode.ini" >"$work/unicode.txt" 2>>"$junit_log"
check "the Windows-1252 tail is shown" grep -q "^BRAND_DISPLAY_NAME=Caf" "$work/ansi.txt"
check "a tail saved as Unicode reads as its Windows-1252 form" cmp "$work/ansi.txt" "$work/unicode.txt"
check "a cut value is a warning" exit_code 1 check "Z:$work/long.ini"
check "the cut value is named" grep -q "BRAND_NAME has 100 characters; the program keeps the first 63" "$work/out"

junit_report "$report" TailToolSigning
