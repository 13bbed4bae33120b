#!/usr/bin/env bash
# The long reliability suites, which make test leaves out (docs/reliability.md):
#   - the fuzz campaigns: every target for FUZZ_SECONDS (1800 by default), all at once;
#   - the installation under faults through the lifecycle driver: killed at every step, a full
#     disk at each writing step, hostile packages (tools/reliability/life-faults.js);
#   - the Wine suites labelled reliability-long.
# Any crash or failed case fails the run. RELIABILITY_ONLY=fuzz,faults,wine picks suites.
#   tools/reliability/run.sh BUILD_DIR
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath "$1")"
out="$build/reliability"
only="${RELIABILITY_ONLY:-fuzz,faults,wine}"
status=0
mkdir -p "$out"
if [[ ",$only," == *",fuzz,"* ]]; then
  rm -rf "$out/fuzz"
  "$here/fuzz-campaign.sh" "$build/fuzz" "$out/fuzz" || status=1
fi
if [[ ",$only," == *",faults,"* ]]; then
  if [ -x "$root/tools/e2e/life.sh" ]; then
    QUENLO_BUILD="$build" node "$here/life-faults.js" --out "$out/faults" || status=1
  else
    echo "installation under faults: not run (the lifecycle driver tools/e2e/life.sh is missing)"
  fi
fi
if [[ ",$only," == *",wine,"* ]]; then
  ctest --test-dir "$build/mingw" --output-on-failure -L reliability-long -j "${JOBS:-4}" || status=1
fi
exit $status
