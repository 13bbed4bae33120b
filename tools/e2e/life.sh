#!/usr/bin/env bash
# The lifecycle driver: one mode of the relay build under Wine, against the driver's local server,
# the pages in Chromium driven as a user would, and a summary of what the run left (docs/e2e.md).
#   tools/e2e/life.sh MODE (--tail FILE | --exe FILE) --prefix DIR --summary FILE.json [--host URL]
#                     [--client DIR] [--folder PATH] [--package FILE] [--cut N] [--https] [--show]
# MODE: install, update, update-blocked or uninstall. Exit code 0 when the run ended as the mode
# should, 1 when not (the summary's "failure" says why; stderr has the one-line verdict), 2 on a
# wrong command line.
# QUENLO_BUILD (default build; or QUENLO_MINGW_BUILD and QUENLO_NATIVE_BUILD one by one) and
# QUENLO_DEPS (default .deps) name the builds and the set-up's folder.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath -m "${QUENLO_BUILD:-$root/build}")"
deps="$(realpath -m "${QUENLO_DEPS:-$root/.deps}")"
mingw="$(realpath -m "${QUENLO_MINGW_BUILD:-$build/mingw}")"
native="$(realpath -m "${QUENLO_NATIVE_BUILD:-$build/native}")"
export QUENLO_MINGW_BUILD="$mingw" QUENLO_NATIVE_BUILD="$native" QUENLO_DEPS="$deps"
# The set-up's Node.js where the system's is too old for the page driver.
[ -x "$deps/node/bin/node" ] && export PATH="$deps/node/bin:$PATH"

# What the driver needs, built when missing (a build that is there is taken as it is).
missing=()
for f in "$mingw/bin/Quenlo-relay.exe" "$mingw/bin/sample_client.exe"; do [ -f "$f" ] || missing+=(build-mingw); done
[ -x "$native/bin/quenlo-pack" ] || missing+=(build-native)
[ -f "$deps/7zip/7za.exe" ] || missing+=(setup)
if [ ${#missing[@]} -gt 0 ]; then
  make -C "$root" --no-print-directory BUILD="$build" DEPS="$deps" $(printf '%s\n' "${missing[@]}" | sort -u) >&2
fi
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
web="$root/tests/web"
"$web/modules.sh" >&2
exec node "$here/life.js" "$@"
