#!/usr/bin/env bash
# quenlo-pack.exe under Wine: a package built from a client folder with Windows paths, the same
# bytes twice, check accepting it once its programs are signed, a refused input that leaves
# nothing behind.
#   wine_test.sh SOURCE_DIR QUENLO_PACK_EXE PROGRAM_EXE WINEPREFIX REPORT_XML
# PROGRAM_EXE is any PE program; it stands in for both the client's launcher and the extractor.
set -uo pipefail
src="$1" tool="$2" program="$3" prefix="$4" report="$5"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=()
check() { # name, then a command that must succeed
  local name="$1"
  shift
  if ! "$@" >>"$work/log" 2>&1; then failures+=("$name"); echo "FAILED: $name" >>"$work/log"; fi
}
pack() { "$src/tools/wine/run.sh" "$prefix" "$tool" "$@"; }
w() { echo "Z:${1//\//\\}"; }

mkdir -p "$work/client/bin/lib" "$work/client/media/Utils" "$work/client/media/skins"
cp "$program" "$work/client/bin/Glimmer.exe"
head -c 3000 /dev/zero | tr '\0' 'c' >"$work/client/bin/lib/core.dll"
# An icon of one 1x1 image: header, directory entry, image.
printf '\0\0\1\0\1\0\1\1\0\0\1\0\40\0\10\0\0\0\26\0\0\0imageimg' >"$work/client/media/Utils/logo.ico"
printf 'table' >"$work/client/media/skins/table.png"
cp "$program" "$work/7za.exe"
args=(--bin "$(w "$work/client/bin")" --media "$(w "$work/client/media")" --extractor "$(w "$work/7za.exe")" --launcher Glimmer)

check "unsigned programs are refused by build" bash -c "! '$src/tools/wine/run.sh' '$prefix' '$tool' build ${args[*]@Q} -o '$(w "$work/none.zip")' 2>'$work/nosign.txt'"
check "build names the unsigned programs" grep -q "Glimmer.exe is not signed" "$work/nosign.txt"
check "build --unsigned" pack build "${args[@]}" --unsigned -o "$(w "$work/one.zip")"
check "build again" pack build "${args[@]}" --unsigned -o "$(w "$work/two.zip")"
check "same bytes" cmp "$work/one.zip" "$work/two.zip"
check "entries as the installer reads them" bash -c "unzip -Z1 '$work/one.zip' | tr '\n' ' ' | grep -qx 'bin.zip media.zip 7za.exe '"
check "unsigned programs are refused by check" bash -c "! '$src/tools/wine/run.sh' '$prefix' '$tool' check '$(w "$work/one.zip")' > '$work/unsigned.txt'"
check "check titles its listing with the file's name" grep -q "^one.zip (3 entries)" "$work/unsigned.txt"
check "check names the unsigned programs" grep -q "problem: Glimmer.exe is not signed" "$work/unsigned.txt"

check "test certificate" openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
  -subj "/CN=Quenlo Pack Test" -days 2
for f in client/bin/Glimmer.exe 7za.exe; do
  check "sign $f" osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -in "$work/$f" -out "$work/signed.exe"
  mv "$work/signed.exe" "$work/$f"
done
check "build signed" pack build "${args[@]}" -o "$(w "$work/signed.zip")"
pack check "$(w "$work/signed.zip")" >"$work/signed.txt" 2>>"$work/log"
check "check accepts the signed package" grep -q "^accepted: the installer would install this package" "$work/signed.txt"
check "check lists bin.zip" grep -q "^          3000  lib/core.dll" "$work/signed.txt"

rm "$work/client/media/Utils/logo.ico"
refused() { ! pack build "${args[@]}" --unsigned -o "$(w "$work/refused.zip")" 2>"$work/refused.txt"; }
check "no logo is refused" refused
check "the refusal says why" grep -q "no Utils/logo.ico in" "$work/refused.txt"
check "nothing written" bash -c "! ls '$work' | grep -q refused.zip"

mkdir -p "$(dirname "$report")"
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo "<testsuites><testsuite name=\"PackToolWine\" tests=\"1\" failures=\"$([ ${#failures[@]} -eq 0 ] && echo 0 || echo 1)\">"
  echo '<testcase name="BuildCheckRefuse" classname="PackToolWine">'
  [ ${#failures[@]} -eq 0 ] || echo "<failure message=\"${failures[*]}\"/>"
  echo '</testcase></testsuite></testsuites>'
} >"$report"
if [ ${#failures[@]} -ne 0 ]; then
  cat "$work/log"
  echo "failed: ${failures[*]}"
  exit 1
fi
echo "quenlo-pack.exe: build, same bytes, check, refusal: ok"
