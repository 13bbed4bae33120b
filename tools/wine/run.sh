#!/usr/bin/env bash
# Runs a Windows program under Wine in a sandboxed prefix of the build, on a virtual display
# when no display is there, and returns the program's exit code.
#   tools/wine/run.sh PREFIX PROGRAM [ARGS...]
# QUENLO_WINE_TEMPLATE names a prefix to copy when PREFIX does not exist yet.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
prefix="$(realpath -m "$1")"
shift
"$here/prefix.sh" "$prefix" "${QUENLO_WINE_TEMPLATE:-}"
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG="${WINEDEBUG:--all}"
# Shortcuts made by tests must not reach the desktop menus of the Unix user.
export WINEDLLOVERRIDES="winemenubuilder.exe=d${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
if [ -n "${DISPLAY:-}" ]; then
  exec wine "$@"
fi
# xvfb-run keeps its authority file in a folder of the temporary folder and removes it only when
# it ends by itself, which it does not when a time-out's signal ends it. So it gets a folder of
# this run's beside the prefix instead, which goes when the run ends. A run killed outright
# leaves its folder, which the next run on the prefix removes. The program sees the caller's TMPDIR.
displays="$prefix.display"
mkdir -p "$displays"
for stale in "$displays"/run.*; do
  [ -d "$stale" ] || continue
  kill -0 "${stale##*.}" 2>/dev/null || rm -rf "$stale"
done
display_dir="$displays/run.$$"
rm -rf "$display_dir"
mkdir "$display_dir"
trap 'rm -rf "$display_dir"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
caller_tmp=(env -u TMPDIR)
[ -z "${TMPDIR+set}" ] || caller_tmp=(env TMPDIR="$TMPDIR")
set +e
TMPDIR="$display_dir" xvfb-run -a -s "-screen 0 1280x1024x24" "${caller_tmp[@]}" wine "$@"
exit $?
