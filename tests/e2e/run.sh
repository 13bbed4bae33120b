#!/usr/bin/env bash
# Runs the relay build end to end: Quenlo-relay.exe under Wine (on a virtual display when no
# display is there), its pages in Chromium, and the relay harness's own checks.
#   tests/e2e/run.sh [MINGW_BUILD] [REPORTS] [life]
# Writes REPORTS/relay_e2e.xml (default MINGW_BUILD/reports, which the summary of make test
# reads), screenshots and the relay's transcript in MINGW_BUILD/e2e/. With "life" it runs the
# whole life through the lifecycle driver instead (tests/e2e/life.test.js) into REPORTS/life_e2e.xml.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath "${1:-$root/build/mingw}")"
reports="$(mkdir -p "${2:-$build/reports}" && cd "${2:-$build/reports}" && pwd)"
suite="${3:-relay}"
report="$reports/${suite}_e2e.xml"
tests=(harness.test.js relay.test.js)
[ "$suite" = life ] && tests=(life.test.js)
rm -f "$report"

broken() {
  printf '<?xml version="1.0" encoding="utf-8"?>\n<testsuites><testsuite name="%s" tests="1" failures="1"><testcase name="%s end to end" classname="%s"><failure message="%s"/></testcase></testsuite></testsuites>\n' "$suite" "$suite" "$suite" "$1" >"$report"
  echo "relay: $1" >&2
  exit 1
}

[ -x /usr/bin/chromium ] || broken "/usr/bin/chromium is missing (Debian package chromium)"
command -v node >/dev/null || broken "node is missing"
[ -f "$build/bin/Quenlo-relay.exe" ] || broken "$build/bin/Quenlo-relay.exe is not built"

# The harness uses the page suite's playwright-core.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
web="$root/tests/web"
(
  if [ ! -f "$web/node_modules/.package-lock.json" ] || [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
    cd "$web" && npm ci --no-audit --no-fund --loglevel=error
  fi
) || broken "npm ci failed"

cd "$here"
QUENLO_MINGW_BUILD="$build" QUENLO_E2E_OUT="$build/e2e" node --test --test-concurrency=1 \
  --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=junit --test-reporter-destination="$report" \
  "${tests[@]}"
status=$?
[ -s "$report" ] || broken "the test runner wrote no report"
exit $status
