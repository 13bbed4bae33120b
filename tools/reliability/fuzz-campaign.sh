#!/usr/bin/env bash
# Long fuzz campaign: every fuzz target (or the ones named) for FUZZ_SECONDS each (1800 by
# default), all at once, one process per target, each growing a corpus of its own that starts from
# the target's seeds. The targets are copied first, so that a rebuild does not disturb a run.
# Ends with one line per target: time, executions, corpus size, crashes; a crash fails the run and
# its input is kept as OUT/crash-<target>-*.
#   tools/reliability/fuzz-campaign.sh FUZZ_BUILD OUT [target...]
set -uo pipefail
build="$(cd "$1" && pwd)"
out="$2"
shift 2
root="$(cd "$(dirname "$0")/../.." && pwd)"
seconds="${FUZZ_SECONDS:-1800}"
mkdir -p "$out/bin"
out="$(cd "$out" && pwd)"
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for t in "$build"/bin/fuzz_*; do [ -x "$t" ] && targets+=("$(basename "${t#*/fuzz_}")"); done
fi
pids=()
for name in "${targets[@]}"; do
  cp "$build/bin/fuzz_$name" "$out/bin/"
  corpus="$out/corpus-$name"
  mkdir -p "$corpus"
  [ -d "$root/fuzz/$name/corpus" ] && cp -n "$root/fuzz/$name/corpus/"* "$corpus/" 2>/dev/null
  [ -d "$build/corpus/$name" ] && cp -n "$build/corpus/$name/"* "$corpus/" 2>/dev/null
  "$out/bin/fuzz_$name" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/crash-$name-" "$corpus" >"$out/fuzz-$name.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  name="${targets[$i]}"
  log="$out/fuzz-$name.log"
  wait "${pids[$i]}" || status=1
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' | tail -n1)"
  crashes="$(ls "$out"/crash-"$name"-* 2>/dev/null | wc -l)"
  echo "fuzz $name: ${seconds} s, ${runs:-?} executions, $(ls "$out/corpus-$name" | wc -l) inputs in corpus, $crashes crashes"
done
exit $status
