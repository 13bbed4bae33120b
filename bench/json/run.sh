#!/usr/bin/env bash
# Builds the JSON benchmark optimised (no sanitizers) and runs it, natively or, with --wine, as a
# 32-bit Windows program under Wine (the product's own compiler and floating-point unit).
#   bench/json/run.sh [--wine] [RUNS]     (needs nlohmann-json3-dev; RUNS defaults to 21)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$root/build/bench"
mkdir -p "$out"
sources=("$root/bench/json/json_bench.cpp" "$root/src/json/json_node.cpp")
if [ "${1:-}" = "--wine" ]; then
  shift
  # The cross compiler must not see the native system headers: only the peer's folder.
  mkdir -p "$out/include"
  ln -sfn /usr/include/nlohmann "$out/include/nlohmann"
  i686-w64-mingw32-g++-posix -std=c++20 -O2 -DNDEBUG -I"$root/src" -I"$out/include" "${sources[@]}" \
      -static -o "$out/json_bench.exe"
  exec "$root/tools/wine/run.sh" "$out/wineprefix" "$out/json_bench.exe" "$@"
fi
g++ -std=c++20 -O2 -DNDEBUG -I"$root/src" "${sources[@]}" -o "$out/json_bench"
exec "$out/json_bench" "$@"
