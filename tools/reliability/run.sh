#!/usr/bin/env bash
# The long reliability suites, which make test leaves out: the fuzz campaigns (every target for
# FUZZ_SECONDS, 1800 by default, all at once) and the Wine suites labelled reliability-long.
# Ends with the campaign's figures and ctest's summary; any crash or failure fails the run.
#   tools/reliability/run.sh MINGW_BUILD FUZZ_BUILD
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
mingw="$1"
fuzz="$2"
out="$(dirname "$fuzz")/reliability"
status=0
rm -rf "$out/fuzz"
"$here/fuzz-campaign.sh" "$fuzz" "$out/fuzz" || status=1
ctest --test-dir "$mingw" --output-on-failure -L reliability-long -j "${JOBS:-4}" || status=1
exit $status
