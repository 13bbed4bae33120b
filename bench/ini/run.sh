#!/usr/bin/env bash
# Builds the INI benchmark optimised for 32-bit Windows and runs it under Wine: the full tail
# read of a 5 MB program file with IniFile and with the system's profile functions.
#   bench/ini/run.sh [RUNS [PROGRAM.exe]]     (RUNS defaults to 11; with PROGRAM.exe, its bytes
#   repeated make the executable part instead of random bytes)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$root/build/bench"
mkdir -p "$out"
i686-w64-mingw32-g++-posix -std=c++20 -O2 -DNDEBUG -DUNICODE -D_UNICODE -municode -I"$root/src" \
    "$root/bench/ini/ini_bench.cpp" "$root/src/config/ini_file.cpp" -static -o "$out/ini_bench.exe"
args=()
[ $# -ge 1 ] && args+=("$1")
[ $# -ge 2 ] && args+=("Z:$(realpath "$2")")
exec "$root/tools/wine/run.sh" "$out/wineprefix" "$out/ini_bench.exe" "${args[@]}"
