#!/usr/bin/env bash
# Creates a Wine prefix of the build's own (once) and cuts it off from the Unix home: a new
# prefix links Desktop, Documents, Downloads and the like to the home folder, and every such
# link is replaced by a real folder inside the prefix before anything runs in it. The crash
# debugger is turned off, so a program that crashes ends at once instead of waiting in a crash
# dialog that nobody sees on the virtual display.
#   tools/wine/prefix.sh PREFIX [TEMPLATE]
# With TEMPLATE, the prefix is made as a copy of that (sandboxed) prefix, which is faster than
# a new one; parallel test runs each get such a copy, so they share no log, registry or mutex.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
prefix="$(realpath -m "$1")"
template="${2:-}"
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
sandboxed="$prefix/.quenlo-sandboxed"
no_debugger="$prefix/.quenlo-no-crash-debugger"
[ -f "$sandboxed" ] && [ -f "$no_debugger" ] && exit 0

# A prefix made before the debugger was turned off gets only that.
turn_off_crash_debugger() {
  local key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all wine reg add "$key" /v Debugger /t REG_SZ /d "" /f >/dev/null 2>&1
  WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all wine reg add "$key" /v Auto /t REG_SZ /d 1 /f >/dev/null 2>&1
  WINEPREFIX="$prefix" wineserver -w
  touch "$no_debugger"
}
if [ -f "$sandboxed" ]; then
  turn_off_crash_debugger
  exit 0
fi
rm -rf "$prefix"

if [ -n "$template" ]; then
  template="$(realpath -m "$template")"
  "$here/prefix.sh" "$template"
  # The system folder (over 500 MB) is only read by the programs under test, so the copies share
  # its files as hard links; everything else, the registry and the user folders included, is copied.
  cp -al "$template" "$prefix"
  find "$prefix" -path "$prefix/drive_c/windows/system32" -prune -o -type f -links +1 -print0 |
    while IFS= read -r -d '' file; do
      cp -p "$file" "$file.copy" && mv -f "$file.copy" "$file"
    done
  exit 0
fi

export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
# No prompts for the .NET and HTML-engine add-ons: the tests need neither.
WINEDLLOVERRIDES="mscoree,mshtml=" wineboot -i >/dev/null 2>&1 || true
wineserver -w || true
if [ ! -d "$prefix/drive_c/users" ]; then
  echo "prefix.sh: wineboot did not create $prefix" >&2
  exit 1
fi
for user_dir in "$prefix"/drive_c/users/*/; do
  for entry in "$user_dir"*; do
    if [ -L "$entry" ]; then
      rm -f "$entry"
      mkdir -p "$entry"
    fi
  done
done
if find "$prefix/drive_c/users" -maxdepth 2 -type l | grep -q .; then
  echo "prefix.sh: links to the home folder remain in $prefix" >&2
  exit 1
fi
turn_off_crash_debugger
touch "$sandboxed"
