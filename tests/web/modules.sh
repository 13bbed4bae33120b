#!/usr/bin/env bash
# Installs the page suite's node modules (playwright-core, acorn, axe-core) when they are
# missing or older than the lock file. The page suite, the relay suites and the lifecycle
# driver all call it, often at once from parallel tests: one lock makes the others wait for
# the first install instead of running npm ci over each other's half-written node_modules.
set -euo pipefail
web="$(cd "$(dirname "$0")" && pwd)"
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
current() { [ -f "$web/node_modules/.package-lock.json" ] && [ ! "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; }
current && exit 0
exec 9>"$web/.modules.lock"
flock 9
current && exit 0
cd "$web" && npm ci --no-audit --no-fund --loglevel=error
