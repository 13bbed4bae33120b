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
# it ends by itself; a time-out's signal ends it without that. So it gets a folder of this
# script's, which goes whatever ends the run; the program itself sees the caller's TMPDIR.
display_dir="$(mktemp -d "${TMPDIR:-/tmp}/quenlo-display.XXXXXX")"
trap 'rm -rf "$display_dir"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
caller_tmp=(env -u TMPDIR)
[ -z "${TMPDIR+set}" ] || caller_tmp=(env TMPDIR="$TMPDIR")
set +e
TMPDIR="$display_dir" xvfb-run -a -s "-screen 0 1280x1024x24" "${caller_tmp[@]}" wine "$@"
exit $?
