#!/usr/bin/env bash
# The long reliability suites, which make test leaves out (docs/reliability.md):
#   - the fuzz campaigns: every target for FUZZ_SECONDS (1800 by default), all at once, beside the rest;
#   - the installation under faults through the lifecycle driver: the installation, the update and
#     the blocked update killed at every step, a full disk at each writing step of the installation
#     and of the update, hostile packages, odd machines (tools/reliability/life-faults.js).
# Any crash or failed case fails the run. RELIABILITY_ONLY=fuzz or faults picks one.
#   tools/reliability/run.sh BUILD_DIR
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath "$1")"
out="$build/reliability"
only="${RELIABILITY_ONLY:-fuzz,faults}"
status=0
mkdir -p "$out"
# The campaigns take 4 cores for FUZZ_SECONDS; the faults run beside them.
fuzz_pid=""
if [[ ",$only," == *",fuzz,"* ]]; then
  rm -rf "$out/fuzz"
  "$here/fuzz-campaign.sh" "$build/fuzz" "$out/fuzz" &
  fuzz_pid=$!
fi
if [[ ",$only," == *",faults,"* ]]; then
  if [ -x "$root/tools/e2e/life.sh" ]; then
    QUENLO_BUILD="$build" node "$here/life-faults.js" --out "$out/faults" || status=1
  else
    echo "installation under faults: not run (the lifecycle driver tools/e2e/life.sh is missing)"
  fi
fi
if [ -n "$fuzz_pid" ]; then wait "$fuzz_pid" || status=1; fi
exit $status
