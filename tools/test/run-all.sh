#!/usr/bin/env bash
# Runs every suite (native, Wine, fuzz smoke runs, the pages in Chromium) and ends with one
# line that counts the test cases: "tests: N passed, N failed".
#   tools/test/run-all.sh NATIVE_BUILD MINGW_BUILD FUZZ_BUILD
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
native="$1"
mingw="$2"
fuzz="$3"
jobs="${JOBS:-$(nproc)}"
web="$(dirname "$native")/web"
rm -f "$native"/reports/*.xml "$mingw"/reports/*.xml
status=0
ctest --test-dir "$native" --output-on-failure -j "$jobs" || status=1
ctest --test-dir "$mingw" --output-on-failure -j "$jobs" || status=1
"$here/fuzz-smoke.sh" "$fuzz" || status=1
"$here/../../tests/web/run.sh" "$web" || status=1
python3 "$here/summary.py" "$native"/reports "$mingw"/reports "$web"/reports || status=1
exit $status
