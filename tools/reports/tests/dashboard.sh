#!/usr/bin/env bash
# The dashboard in Chromium (playwright-core of the page suite).
#   tools/reports/tests/dashboard.sh REPORTS OUT
# Writes REPORTS/reports_dashboard.xml (the summary of make test reads it) and a screenshot of
# the page and of each chart in OUT/.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../../.." && pwd)"
reports="$(mkdir -p "$1" && cd "$1" && pwd)"
out="$(mkdir -p "$2" && cd "$2" && pwd)"
report="$reports/reports_dashboard.xml"
rm -f "$report"
broken() {
  printf '<?xml version="1.0" encoding="utf-8"?>\n<testsuites><testsuite name="reports_dashboard" tests="1" failures="1"><testcase name="dashboard suite" classname="reports_dashboard"><failure message="%s"/></testcase></testsuites>\n' "$1" >"$report"
  echo "reports dashboard: $1" >&2
  exit 1
}
[ -x /usr/bin/chromium ] || broken "/usr/bin/chromium is missing (Debian package chromium)"
deps="${QUENLO_DEPS:-$root/.deps}"
[ -x "$deps/node/bin/node" ] && export PATH="$deps/node/bin:$PATH"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
"$root/tests/web/modules.sh" || broken "npm ci of the page suite failed"
"$here/../vendor.sh" || broken "the charting library could not be fetched"
cd "$here"
QUENLO_DASHBOARD_OUT="$out" node --test --test-concurrency=1 \
  --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=junit --test-reporter-destination="$report" \
  dashboard.test.js
status=$?
[ -s "$report" ] || broken "the test runner wrote no report"
exit $status
