#!/usr/bin/env bash
# Writes one tail in the forms Windows Notepad saves it in: "ANSI" (Windows-1252), "Unicode"
# (UTF-16 little-endian with its mark), "Unicode big endian", "UTF-8 with BOM" and "UTF-8"
# (no mark). Line ends are CR LF, as Notepad writes them.
#   tests/config/tails/make.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
text="$(mktemp)"
trap 'rm -f "$text"' EXIT
sed 's/$/\r/' >"$text" <<'TAIL'
[SKIN]
value=4
[LANG]
value=de
[BRAND_NAME]
value=Glimmer
[BRAND_DISPLAY_NAME]
value="Café Größe €"
[SETUPS]
4.de=p-1-de-4-7.24-0-26
TAIL
iconv -f UTF-8 -t WINDOWS-1252 "$text" >"$here/notepad-ansi.ini"
iconv -f UTF-8 -t UTF-16 "$text" >"$here/notepad-unicode.ini"
{ printf '\xfe\xff'; iconv -f UTF-8 -t UTF-16BE "$text"; } >"$here/notepad-unicode-be.ini"
{ printf '\xef\xbb\xbf'; cat "$text"; } >"$here/notepad-utf8-bom.ini"
cat "$text" >"$here/notepad-utf8.ini"
