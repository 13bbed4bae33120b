#!/usr/bin/env bash
# The relay build for a person to look at: Quenlo-relay.exe under Wine opens the install route
# of web/ in Chromium, in a window when a display is there, headless otherwise, and the harness
# clicks through a whole installation of the build's sample package: Install, the progress, the
# finish page (a screenshot is kept), Finish, and the sample client starts. Then the end of an
# installation's life: the uninstall route, clicked through by the harness, on the folders and
# registry state an installation leaves.
#   tests/e2e/demo.sh MINGW_BUILD
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath "$1")"
prefix="$build/wineprefix"
exe="$build/bin/Quenlo-relay.exe"
[ -f "$exe" ] || { echo "relay demo: $exe is not built" >&2; exit 1; }
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
"$root/tests/web/modules.sh"
"$root/tools/wine/prefix.sh" "$prefix"
folder="$prefix/drive_c/quenlo-relay-demo"
rm -rf "$folder"
mkdir -p "$folder" "$build/e2e"
cp "$exe" "$folder/"
shot="$build/e2e/demo-install-finish.png"
user_dir="$(ls -d "$prefix"/drive_c/users/*/ | grep -v /Public/ | head -n 1)"
roaming="${user_dir}AppData/Roaming"
rm -rf "$roaming/Vesko/GlimmerBE" "$roaming/GlimmerBE"
if [ -n "${DISPLAY:-}" ]; then
  mode=(--headed --seconds 600)
  echo "== Quenlo-relay.exe: a whole installation in a Chromium window"
else
  mode=(--seconds 120)
  echo "== Quenlo-relay.exe: a whole installation in a headless Chromium (no display); screenshot in $shot"
fi
node "$here/relay-harness.js" --tail "$folder/tail.ini" --shot "$shot" --install "$build/bin/package" "${mode[@]}" &
harness=$!
for _ in $(seq 100); do [ -f "$folder/tail.ini" ] && break; sleep 0.2; done
# The program ends when the harness lets it go.
timeout 660 "$root/tools/wine/run.sh" "$prefix" "$folder/Quenlo-relay.exe" 2>/dev/null || echo "   exit code $?"
wait "$harness" || echo "   the relay harness ended with $?"
record="$roaming/Vesko/GlimmerBE/bin/vesko_sample.record.txt"
if [ -f "$record" ]; then
  echo "   the sample client was started:"
  sed 's/^/     /' "$record" | tr -d '\r'
else
  echo "   the sample client was not started"
fi

# The uninstaller: a reason, Uninstall, the progress, Close; its cleanup run then deletes the
# folders once more after it has gone.
user_dir="$(ls -d "$prefix"/drive_c/users/*/ | grep -v /Public/ | head -n 1)"
media="${user_dir}AppData/Roaming/GlimmerBE"
install="$prefix/drive_c/quenlo-relay-demo-install"
mkdir -p "$media" "$install/bin"
echo demo >"$media/media.dat"
echo demo >"$install/bin/client.dat"
WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="winemenubuilder.exe=d" \
  wine reg add 'HKCU\Software\GlimmerBE\vesko\INIT' /v BINPATH /d 'C:\quenlo-relay-demo-install' /f >/dev/null 2>&1 || true
shot="$build/e2e/demo-uninstall-finish.png"
echo "== Quenlo-relay.exe MODE_UNINSTALL: the uninstall route, clicked through; screenshot in $shot"
rm -f "$folder/tail.ini"
headed=()
[ -n "${DISPLAY:-}" ] && headed=(--headed)
node "$here/relay-harness.js" --tail "$folder/tail.ini" --shot "$shot" --uninstall --seconds 120 "${headed[@]}" &
harness=$!
for _ in $(seq 100); do [ -f "$folder/tail.ini" ] && break; sleep 0.2; done
timeout 180 "$root/tools/wine/run.sh" "$prefix" "$folder/Quenlo-relay.exe" MODE_UNINSTALL 2>/dev/null || echo "   exit code $?"
wait "$harness" || echo "   the relay harness ended with $?"
for _ in $(seq 60); do [ ! -d "$media" ] && [ ! -d "$install/bin" ] && break; sleep 0.5; done
if [ ! -d "$media" ] && [ ! -d "$install/bin" ]; then
  echo "   the media folder and the installation's bin folder are gone"
else
  echo "   still there: $( [ -d "$media" ] && echo "$media" ) $( [ -d "$install/bin" ] && echo "$install/bin" )"
fi
rm -rf "$install"
