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
exec xvfb-run -a -s "-screen 0 1280x1024x24" wine "$@"
