#!/usr/bin/env bash
# Start-up of Quenlo.exe next to a bare Win32 dialog program (and the same program importing
# Quenlo's system libraries), all under the build's Wine, in paired rounds; prints each round
# and the medians with their ratios to the bare dialog.
#   bench/startup/run.sh [MINGW_BUILD [ROUNDS]]      (default build/mingw, 11 rounds)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath "${1:-$root/build/mingw}")"
rounds="${2:-11}"
for exe in startup_bench bare_dialog bare_dialog_imports Quenlo; do
  [ -x "$build/bin/$exe.exe" ] || { echo "build $build first ($exe.exe missing)" >&2; exit 1; }
done
win() { echo "Z:$(echo "$1" | tr / '\\')"; }
"$root/tools/wine/run.sh" "$build/wineprefix" "$build/bin/startup_bench.exe" "$rounds" \
  "$(win "$build/bin/bare_dialog.exe")" "$(win "$build/bin/bare_dialog_imports.exe")" "$(win "$build/bin/Quenlo.exe")" \
  2>/dev/null | tr -d '\r'
