#!/usr/bin/env bash
# The main job on an embedded default: runs Quenlo.exe in each of its modes under Wine, in the
# build's sandboxed prefix, and prints what the runs wrote to the shared log.
#   tools/demo/run.sh MINGW_BUILD
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath "$1")"
prefix="$build/wineprefix"
exe="$build/bin/Quenlo.exe"
"$root/tools/wine/prefix.sh" "$prefix"
user_dir="$(ls -d "$prefix"/drive_c/users/*/ | grep -v /Public/ | head -n 1)"
log="${user_dir}Documents/VeskoInstallerLogs/Installer.log"
start=0
[ -f "$log" ] && start=$(stat -c %s "$log")
for mode in "" MODE_LOCAL MODE_UPDATE MODE_UPDATE_BLOCKED MODE_UNINSTALL SD_OE mode_update; do
  echo "== Quenlo.exe ${mode:-(no argument)}"
  # shellcheck disable=SC2086
  # A dialog waits for its user, and nobody sees the virtual display: each run gets 20 seconds.
  timeout 20 "$root/tools/wine/run.sh" "$prefix" "$exe" $mode 2>/dev/null || echo "   exit code $?"
done
"$root/tests/e2e/demo.sh" "$build" || echo "   the relay demo did not run"
echo
echo "== what the runs wrote to $log"
python3 - "$log" "$start" <<'PY'
import sys
path, start = sys.argv[1], int(sys.argv[2])
with open(path, "rb") as f:
    f.seek(start)
    sys.stdout.write(f.read().decode("utf-16-le").replace("\r\n", "\n"))
PY
