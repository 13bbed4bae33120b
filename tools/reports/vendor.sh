#!/usr/bin/env bash
# Copies the dashboard's charting library from npm (package-lock.json pins it) into
# static/vendor/; nothing of it is committed and the page never loads it from elsewhere.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/static/vendor/chart.umd.min.js"
[ -f "$out" ] && [ "$out" -nt "$here/package-lock.json" ] && exit 0
exec 9>"$here/.vendor.lock"
flock 9
[ -f "$out" ] && [ "$out" -nt "$here/package-lock.json" ] && exit 0
deps="${QUENLO_DEPS:-$here/../../.deps}"
[ -x "$deps/node/bin/node" ] && export PATH="$deps/node/bin:$PATH"
(cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
mkdir -p "$here/static/vendor"
cp "$here/node_modules/chart.js/dist/chart.umd.min.js" "$out.tmp"
cp "$here/node_modules/chart.js/LICENSE.md" "$here/static/vendor/chart.js-LICENSE.md"
mv "$out.tmp" "$out"
