#!/usr/bin/env bash
# The demo: runs Quenlo.exe in each of its modes under Wine, in the build's sandboxed prefix,
# with what each run wrote to the log, then the relay build with the install interface of web/
# in Chromium, and ends with a summary.
#   tools/demo/run.sh MINGW_BUILD
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(realpath "$1")"
prefix="$build/wineprefix"
exe="$build/bin/Quenlo.exe"
seconds=20
"$root/tools/wine/prefix.sh" "$prefix"
log_size() { local p; p="$("$root/tools/log.sh" --path "$prefix" 2>/dev/null)" && stat -c %s "$p" || echo 0; }
# The message part of each new line, cut to a screen line.
new_lines() { "$root/tools/log.sh" --since "$1" "$prefix" 2>/dev/null | sed 's/^.* data: //' | cut -c 1-110; }

cat <<TEXT
Quenlo demo: the program under Wine, in the build's own prefix ($prefix).

Step 1 of 2: Quenlo.exe in each run mode.
  The prefix has no HTML engine, so the installer's dialog opens on a virtual display that nobody
  sees and waits there for a user who cannot click its pages. The demo ends such a run after
  $seconds seconds ("ended after $seconds s" below is that time-out, not a failure). Modes whose
  work is not there yet, or that have nothing to do, end by themselves.
TEXT

modes=("" MODE_LOCAL MODE_UPDATE MODE_UPDATE_BLOCKED MODE_UNINSTALL SD_OE mode_update)
what() {
  case "$1" in
    "" ) echo "the installer: loading page, then the brand's interface" ;;
    MODE_LOCAL) echo "the installer again (the same as no argument)" ;;
    MODE_UPDATE) echo "the updater of an installed client" ;;
    MODE_UPDATE_BLOCKED) echo "the updater for a version that may no longer run" ;;
    MODE_UNINSTALL) echo "the uninstaller" ;;
    SD_OE) echo "the temporary copy that finishes an uninstallation (given no process here)" ;;
    *) echo "a mode word in the wrong case: the words are exact, so this run does nothing" ;;
  esac
}
summary=()
for mode in "${modes[@]}"; do
  name="Quenlo.exe ${mode:-(no argument)}"
  echo
  echo "-- $name: $(what "$mode")"
  before="$(log_size)"
  status=0
  # shellcheck disable=SC2086
  timeout "$seconds" "$root/tools/wine/run.sh" "$prefix" "$exe" $mode >/dev/null 2>&1 || status=$?
  if [ "$status" -eq 124 ]; then
    outcome="ended after $seconds s (the dialog was waiting)"
  else
    outcome="ended by itself, exit code $status"
  fi
  lines="$(new_lines "$before")"
  count=0
  [ -z "$lines" ] || count="$(printf '%s\n' "$lines" | wc -l)"
  if [ "$count" -eq 0 ]; then echo "   $outcome; no log lines"; else echo "   $outcome; $count log lines:"; fi
  [ -z "$lines" ] || printf '%s\n' "$lines" | sed 's/^/     /'
  summary+=("$(printf '%-32s %-44s %3d log lines' "$name" "$outcome" "$count")")
done

shot="$build/e2e/demo-install-finish.png"
relay_log="$build/e2e/demo-relay.log"
mkdir -p "$build/e2e"
rm -f "$shot"
cat <<TEXT

Step 2 of 2: the relay build, Quenlo-relay.exe.
  It is the same program with its browser controls replaced by a connection to a harness, which
  shows the pages in Chromium: here the install interface of web/, headless unless a display is
  there. The harness clicks through a whole installation of the build's sample package (Install,
  the progress, Finish) and then the uninstall route. The messages between program and pages go
  to $relay_log.
TEXT
before="$(log_size)"
relay="ran"
"$root/tests/e2e/demo.sh" "$build" >"$relay_log" 2>&1 || relay="did not run to its end (see $relay_log)"
relay_lines="$(new_lines "$before")"
relay_count=0
[ -z "$relay_lines" ] || relay_count="$(printf '%s\n' "$relay_lines" | wc -l)"
echo "   $(grep -c 'program ->' "$relay_log" || true) messages from the program, $(grep -c 'program <-' "$relay_log" || true) to it;" \
     "$(grep -q '"text":"ShowMe"' "$relay_log" && echo "the page asked to be shown" || echo "the page never asked to be shown")"
grep -A2 'the sample client was' "$relay_log" | sed 's/^ */   /' || true
summary+=("$(printf '%-32s %-44s %3d log lines' "Quenlo-relay.exe" "$relay" "$relay_count")")

echo
echo "Summary"
printf '  %s\n' "${summary[@]}"
echo "  log:         tools/log.sh $prefix   (add --last for the last run only)"
[ -f "$shot" ] && echo "  screenshot:  $shot (the finish page of the installation)"
[ -d "$root/build/web/screenshots" ] && echo "  screenshots: $root/build/web/screenshots (every screen of the page suite, from make test)"
exit 0
