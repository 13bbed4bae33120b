#!/usr/bin/env bash
# Runs every command block of docs/shipping.md in order, as one shell script from the
# repository's root, the way a brand would follow the guide.
#   shipping_test.sh SOURCE_DIR MINGW_BUILD REPORT_XML
set -uo pipefail
src="$(realpath "$1")" mingw="$(realpath -m "$2")" report="$3"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failure=""
# The guide names the default builds build/native and build/mingw; a build elsewhere (make's
# BUILD=...) runs the same commands on its own folders, the native one beside the mingw one.
native="$(dirname "$mingw")/native"
if [ ! -d "$native/bin" ]; then
  failure="the guide needs the native build beside this one ($native)"
else
  # The blocks, in order; mktemp in them makes its folder inside this test's own.
  awk '/^```sh$/ { on = 1; next } /^```$/ { on = 0 } on' "$src/docs/shipping.md" |
    sed -e "s#build/mingw/#$mingw/#g" -e "s#build/native/#$native/#g" >"$work/guide.sh"
  [ -s "$work/guide.sh" ] || failure="docs/shipping.md has no command block"
  if [ -z "$failure" ]; then
    export DEPS="${QUENLO_DEPS:-$src/.deps}"
    mkdir -p "$work/tmp"
    if ! (cd "$src" && TMPDIR="$work/tmp" bash -euo pipefail "$work/guide.sh") >"$work/log" 2>&1; then
      failure="a command of the guide failed (output above)"
    else
      grep -q "^accepted: the installer would install this package" "$work/log" || failure="the package was not accepted"
      grep -q "^./Setups/Glimmer/en/p-1-en-4-7.24-0/26/GIB/bundle.zip" "$work/log" || failure="the package is not in the host's layout"
      grep -q "^BRAND_NAME=Glimmer" "$work/log" || failure="the signed program's tail was not read"
    fi
  fi
fi
mkdir -p "$(dirname "$report")"
{
  echo '<?xml version="1.0" encoding="UTF-8"?>'
  echo "<testsuites><testsuite name=\"ShippingGuide\" tests=\"1\" failures=\"$([ -z "$failure" ] && echo 0 || echo 1)\">"
  echo '<testcase name="EveryCommandRuns" classname="ShippingGuide">'
  [ -z "$failure" ] || echo "<failure message=\"$failure\"/>"
  echo '</testcase></testsuite></testsuites>'
} >"$report"
if [ -n "$failure" ]; then
  [ -f "$work/log" ] && tail -n 60 "$work/log"
  echo "shipping guide: $failure"
  exit 1
fi
echo "shipping guide: every command ran"
