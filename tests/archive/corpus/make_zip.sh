#!/usr/bin/env bash
# Packs the current folder's contents into OUT the way one zip tool with its options does.
#   make_zip.sh KIND OUT [STUB]     (STUB: the program before a self-extractor's archive)
#   make_zip.sh --kinds             the kinds, one a line
# The tools are Info-ZIP zip, 7-Zip (7z), libarchive (bsdtar) and Python's zipfile.
set -euo pipefail
kinds=(zip-default zip-X zip-zip64 zip-stream zip-comment 7z 7z-mcu bsdtar python python-stream sfx sfx-adjusted)
if [ "${1:-}" = --kinds ]; then
  printf '%s\n' "${kinds[@]}"
  exit 0
fi
kind="$1" out="$2" stub="${3:-/bin/true}"

# Python's writer, to a file (sizes in the local headers) or to a stream it cannot seek in
# (sizes in data descriptors after the data).
python_zip() {  # OUT SEEKABLE
  /usr/bin/python3 - "$1" "$2" <<'PY'
import io, os, sys, zipfile
out, seekable = sys.argv[1], sys.argv[2] == "1"
class Stream(io.RawIOBase):
    def __init__(self, f): self.f = f
    def writable(self): return True
    def write(self, b): return self.f.write(b)
with open(out, "wb") as f:
    with zipfile.ZipFile(f if seekable else Stream(f), "w", zipfile.ZIP_DEFLATED) as z:
        for folder, dirs, files in os.walk("."):
            dirs.sort()
            for name in sorted(dirs) + sorted(files):
                z.write(os.path.relpath(os.path.join(folder, name), "."))
PY
}

self_extractor() {  # OUT: the stub, then an archive whose offsets do not count it
  local plain
  plain="$(mktemp --suffix=.zip)"
  rm -f "$plain"
  zip -q -r "$plain" .
  cat "$stub" "$plain" >"$1"
  rm -f "$plain"
}

rm -f "$out"
case "$kind" in
  zip-default) zip -q -r "$out" . ;;
  zip-X) zip -q -r -X "$out" . ;;
  zip-zip64) zip -q -r -fz "$out" . ;;
  # Written to a pipe, zip cannot go back to the local headers: data descriptors follow the data.
  zip-stream) zip -q -r - . | cat >"$out" ;;
  zip-comment) printf 'Built for the brand\nsecond line of the comment\n' | zip -q -r -z "$out" . ;;
  7z) 7z a -tzip "$out" . >/dev/null ;;
  7z-mcu) 7z a -tzip -mcu=on "$out" . >/dev/null ;;
  bsdtar) bsdtar --format zip -cf "$out" -- * ;;
  python) python_zip "$out" 1 ;;
  python-stream) python_zip "$out" 0 ;;
  sfx) self_extractor "$out" ;;
  # zip -A moves the offsets past the stub, as self-extractors are made.
  sfx-adjusted) self_extractor "$out" && zip -q -A "$out" ;;
  *) echo "make_zip.sh: no kind $kind" >&2; exit 2 ;;
esac
