#!/usr/bin/env bash
# Runs the Chromium suite of the setup pages in web/.
#   tests/web/run.sh [OUT]     (OUT defaults to build/web)
# Writes OUT/reports/web_tests.xml (the summary of make test reads it), keeps a screenshot of
# every screen in OUT/screenshots/ and exits non-zero when a test fails or the suite cannot run.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
out="$(mkdir -p "${1:-$root/build/web}" && cd "${1:-$root/build/web}" && pwd)"
report="$out/reports/web_tests.xml"
mkdir -p "$out/reports"
rm -f "$report"
rm -rf "$out/screenshots"

# A report that counts as one failed test, so that a suite that could not start is not
# mistaken for one that had nothing to run.
broken() {
  printf '<?xml version="1.0" encoding="utf-8"?>\n<testsuites><testsuite name="web" tests="1" failures="1"><testcase name="web suite" classname="web"><failure message="%s"/></testcase></testsuite></testsuites>\n' "$1" >"$report"
  echo "web: $1" >&2
  exit 1
}

[ -x /usr/bin/chromium ] || broken "/usr/bin/chromium is missing (Debian package chromium)"
command -v node >/dev/null || broken "node is missing"

cd "$here"
# playwright-core brings no browser of its own; the variable keeps any helper from fetching one
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
./modules.sh || broken "npm ci failed"

QUENLO_WEB_OUT="$out" node --test --test-concurrency=2 \
  --test-reporter=spec --test-reporter-destination=stdout \
  --test-reporter=junit --test-reporter-destination="$report" \
  pages.test.js languages.test.js static.test.js
status=$?
[ -s "$report" ] || broken "the test runner wrote no report"
echo "web: screenshots in $out/screenshots"
exit $status
