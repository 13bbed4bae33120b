#!/usr/bin/env bash
# Runs every built fuzz target for a short while (FUZZ_SECONDS, 30 by default), all at once,
# each on a copy of its seed corpus. A crash, leak or sanitizer report fails the run.
#   tools/test/fuzz-smoke.sh FUZZ_BUILD
set -uo pipefail
build="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${FUZZ_SECONDS:-30}"
status=0
pids=()
names=()
for target in "$build"/bin/fuzz_*; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  name="${name#fuzz_}"
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  [ -d "$root/fuzz/$name/corpus" ] && cp -n "$root/fuzz/$name/corpus/"* "$corpus/" 2>/dev/null
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/crash-$name-" "$corpus" >"$build/fuzz-$name.log" 2>&1 &
  pids+=($!)
  names+=("$name")
done
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "fuzz ${names[$i]}: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz-${names[$i]}.log" | grep -o '[0-9]*$') runs, no crash"
  else
    echo "fuzz ${names[$i]}: FAILED, see $build/fuzz-${names[$i]}.log"
    tail -n 30 "$build/fuzz-${names[$i]}.log"
    status=1
  fi
done
exit $status
