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
# A suite can end with an error that no report records (a crash before its report, a script
# that failed around its tests): each one is named here and counted as a failure below.
errors=()
suite() {
  local name="$1"
  shift
  "$@" && return
  echo "run-all: $name ended with status $?"
  errors+=("$name")
}
suite "native tests" ctest --test-dir "$native" --output-on-failure -j "$jobs"
suite "Windows tests" ctest --test-dir "$mingw" --output-on-failure -j "$jobs"
suite "fuzz smoke runs" "$here/fuzz-smoke.sh" "$fuzz"
suite "page suite" "$here/../../tests/web/run.sh" "$web"
python3 "$here/summary.py" --suite-errors "$(IFS=,; echo "${errors[*]}")" \
  "$native"/reports "$mingw"/reports "$web"/reports
