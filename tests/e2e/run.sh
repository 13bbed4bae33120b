#!/usr/bin/env bash
# Runs the relay build end to end: Quenlo-relay.exe under Wine (on a virtual display when no
# display is there), its pages in Chromium, and the relay harness's own checks.
#   tests/e2e/run.sh [MINGW_BUILD] [REPORTS] [NAME TEST.js...]
# Writes REPORTS/NAME.xml (default relay_e2e, in MINGW_BUILD/reports, which the summary of make
# test reads), screenshots and the relay's transcripts in MINGW_BUILD/e2e/. Without test files it
# runs the harness's and the install route's; the update route has a ctest of its own, so that
# it runs beside them.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath "${1:-$root/build/mingw}")"
reports="$(mkdir -p "${2:-$build/reports}" && cd "${2:-$build/reports}" && pwd)"
name="${3:-relay_e2e}"
tests=("${@:4}")
[ ${#tests[@]} -gt 0 ] || tests=(harness.test.js relay.test.js)
report="$reports/$name.xml"
rm -f "$report"

broken() {
  printf '<?xml version="1.0" encoding="utf-8"?>\n<testsuites><testsuite name="relay" tests="1" failures="1"><testcase name="%s" classname="relay"><failure message="%s"/></testcase></testsuite></testsuites>\n' "$name" "$1" >"$report"
  echo "relay: $1" >&2
  exit 1
}

[ -x /usr/bin/chromium ] || broken "/usr/bin/chromium is missing (Debian package chromium)"
command -v node >/dev/null || broken "node is missing"
[ -f "$build/bin/Quenlo-relay.exe" ] || broken "$build/bin/Quenlo-relay.exe is not built"

# The harness uses the page suite's playwright-core.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
web="$root/tests/web"
"$web/modules.sh" || broken "npm ci failed"

cd "$here"
QUENLO_MINGW_BUILD="$build" QUENLO_E2E_OUT="$build/e2e" node --test --test-concurrency=1 \
  --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=junit --test-reporter-destination="$report" \
  "${tests[@]}"
status=$?
[ -s "$report" ] || broken "the test runner wrote no report"
exit $status
