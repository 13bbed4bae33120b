#!/usr/bin/env bash
# Builds the JSON benchmark optimised (no sanitizers) and runs it.
#   bench/json/run.sh [RUNS]     (needs nlohmann-json3-dev)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
out="$root/build/bench"
mkdir -p "$out"
g++ -std=c++20 -O2 -DNDEBUG -I"$root/src" "$root/bench/json/json_bench.cpp" "$root/src/json/json_node.cpp" \
    -o "$out/json_bench"
"$out/json_bench" "$@"
