#!/usr/bin/env bash
# Archives made here by the zip tools brands use, each with its options: the engine (under Wine)
# extracts every one as Info-ZIP's unzip does (the same folders, names, bytes and times), and
# quenlo-pack check takes the package each tool makes. One test case per tool and option.
#   corpus_test.sh SOURCE_DIR EXTRACT_EXE PACK_EXE PROGRAM_EXE WINEPREFIX REPORT_XML
# PROGRAM_EXE is any PE program; signed, it stands in for the client's launcher and the
# extractor, and it is the self-extractors' program. make_zip.sh has the tools and options.
set -uo pipefail
src="$(realpath "$1")" extract="$(realpath "$2")" pack="$(realpath "$3")" program="$(realpath "$4")"
prefix="$(realpath -m "$5")" report="$(realpath -m "$6")"
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=/dev/null
. "$src/tools/test/junit.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# Times: an entry's MS-DOS time is local time (in two-second steps), its extended time field's
# UTC. One zone with summer time for the tools, unzip and Wine, and files dated in both halves
# of the year, so that either half is read in the other one's offset whatever the date today.
export TZ=Europe/Berlin
python=/usr/bin/python3
w() { echo "Z:${1//\//\\}"; }
wine_run() { "$src/tools/wine/run.sh" "$prefix" "$@"; }

# The client: names with blanks and odd lengths, empty files and folders, data that deflate
# shrinks and data it cannot; times in winter and summer, at odd seconds too.
# names/ holds letters outside ASCII, which packages may not carry.
"$python" - "$work/tree" <<'EOF'
import os, random, struct, sys
root = sys.argv[1]
rng = random.Random(24)
words = b"card room table seat chip deal river turn "
def put(path, data, when):
    path = os.path.join(root, path)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    os.utime(path, (when, when))
text = lambda n: bytes(words[rng.randrange(len(words))] for _ in range(n))
noise = lambda n: bytes(rng.randrange(256) for _ in range(n))
winter, summer = 1674000000, 1689000000  # January and July 2023
put("bin/lib/core.dll", text(70001), winter)
put("bin/lib/empty.dat", b"", summer)
put("bin/read me now.txt", b"hello\r\n" * 3, summer + 2)
put("bin/a b/c d/odd length 12345.bin", noise(12345), winter + 4)
put("bin/x", b"x", summer + 3601)
put("bin/odd second.txt", b"odd", winter + 7)
put("bin/big/data.bin", noise(3 << 20), winter + 86400)
os.makedirs(os.path.join(root, "bin/empty folder"))
# An icon file of one 16 x 16 image, as the package check wants it.
put("media/Utils/logo.ico", struct.pack("<HHHBBBBHHII", 0, 1, 1, 16, 16, 0, 0, 1, 32, 744, 22) + noise(744), winter)
put("media/skins/4/table.png", text(40000) + noise(999), summer)
put("names/caf\u00e9.txt", b"cafe", winter)
put("names/\u0395\u03bb\u03ad\u03bd\u03b7/\u00dcn\u00efc\u00f6d\u00e9 name.txt", text(333), summer)
put("names/plain.txt", b"plain", summer)
EOF
cp "$program" "$work/tree/bin/Glimmer.exe"
touch -d @1674000000 "$work/tree/bin/Glimmer.exe"
openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/key.pem" -out "$work/cert.pem" \
  -subj "/CN=Quenlo Corpus Test" -days 2 >/dev/null 2>&1
for target in "$work/tree/bin/Glimmer.exe" "$work/7za.exe"; do
  osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -in "$program" -out "$target.signed" >/dev/null
  mv "$target.signed" "$target"
  touch -d @1689000000 "$target"
done

mapfile -t kinds < <("$here/make_zip.sh" --kinds)
make_zip() { "$here/make_zip.sh" "$1" "$2" "$program"; }

# Per kind: bin.zip, media.zip and names.zip of the folders, bundle.zip of the first two and
# 7za.exe; each extracted by unzip and, below, all of them by the engine in one Wine process.
pairs=()
for kind in "${kinds[@]}"; do
  k="$work/$kind"
  mkdir -p "$k/package" "$k/unzip" "$k/engine" "$k/copies"
  made=1
  for part in bin media names; do
    (cd "$work/tree/$part" && make_zip "$kind" "$k/package/$part.zip") || made=0
  done
  cp -p "$work/7za.exe" "$k/package/7za.exe"
  # The archives inside get fixed times too.
  touch -d @1689000000 "$k/package/bin.zip"
  touch -d @1674000001 "$k/package/media.zip"
  (cd "$k/package" && mkdir bundle && mv bin.zip media.zip 7za.exe bundle/ && cd bundle &&
    make_zip "$kind" "$k/package/bundle.zip" && mv bin.zip media.zip "$k/package/" && rm -r ../bundle) || made=0
  [ "$made" = 1 ] || echo "$kind: the tool failed" >>"$work/made-failures"
  for part in bin media names bundle; do
    unzip -q -o "$k/package/$part.zip" -d "$k/unzip/$part" 2>>"$work/unzip.log"
    # 1 is a warning (bytes before the archive), not a failure.
    [ $? -le 1 ] || echo "$kind: unzip failed on $part.zip" >>"$work/made-failures"
    cp "$k/package/$part.zip" "$k/copies/$part.zip"
    pairs+=("$(w "$k/engine/$part")\\" "$(w "$k/copies/$part.zip")")
  done
done
wine_run "$extract" "${pairs[@]}" >"$work/engine.log" 2>&1
code_page="$(tr -d '\r' <"$work/engine.log" | sed -n 's/^code page //p')"

# The package checks, all in one Wine process.
for kind in "${kinds[@]}"; do
  printf '"%s" check "%s" --launcher Glimmer > "%s" 2>&1\r\n' "$(w "$pack")" "$(w "$work/$kind/package/bundle.zip")" \
    "$(w "$work/$kind/check.txt")"
done >"$work/checks.bat"
wine_run cmd /c "$(w "$work/checks.bat")" >/dev/null 2>&1

corpus_case() {  # KIND
  local kind="$1" k="$work/$1" part ok=0
  if grep -q "^$kind:" "$work/made-failures" 2>/dev/null; then grep "^$kind:" "$work/made-failures"; ok=1; fi
  for part in bin media names bundle; do
    if ! tr -d '\r' <"$work/engine.log" | grep -qxF "ok $(w "$k/copies/$part.zip")"; then
      echo "$kind: the engine failed on $part.zip"
      ok=1
    fi
    "$python" "$here/compare_trees.py" "$k/package/$part.zip" "$k/unzip/$part" "$k/engine/$part" "${code_page:-0}" || ok=1
  done
  if ! tr -d '\r' <"$k/check.txt" | grep -q "^accepted: "; then
    echo "$kind: quenlo-pack check refused the package:"
    cat "$k/check.txt"
    ok=1
  fi
  return $ok
}
for kind in "${kinds[@]}"; do junit_check "$kind" corpus_case "$kind"; done
junit_report "$report" ZipCorpus || exit 1
echo "zip corpus: ${#kinds[@]} tools and options extracted as unzip does, packages accepted"
