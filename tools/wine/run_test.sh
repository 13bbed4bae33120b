#!/usr/bin/env bash
# The Wine scripts on a fresh copy of the build's prefix: a program that crashes ends at once
# (the crash debugger is off), and a run on the virtual display that a time-out stops leaves
# nothing behind, nor does one killed outright once the next run has started. A suite's piece
# (piece.sh) ends what an earlier run of its prefix left, and one that hangs is stopped in time
# with the test that was running and the prefix's processes.
#   run_test.sh WINE_PROBE_EXE PREFIX REPORT_XML
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
probe="$1" prefix="$2" report="$3"
. "$here/../test/junit.sh"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
rm -rf "$prefix"

# The exit code of a run, given a time-out in seconds; 124 when the time-out ended it.
run_for() {
  local seconds="$1" status=0
  shift
  env -u DISPLAY TMPDIR="$tmp" timeout "$seconds" "$here/run.sh" "$prefix" "$probe" "$@" || status=$?
  echo "$status"
}
# A prefix is made on first use; that must not count against the time-outs below.
"$here/prefix.sh" "$prefix" "${QUENLO_WINE_TEMPLATE:-}"

crash_ends() {
  local status
  status="$(run_for 60 crash)"
  echo "crash run: exit code $status"
  [ "$status" -ne 0 ] && [ "$status" -ne 124 ]
}
# Wine keeps its server's socket folder (wine-*) in the temporary folder as it always does;
# anything else there, or a run's folder beside the prefix, was left by the display.
left_behind() {
  find "$tmp" -mindepth 1 -maxdepth 1 ! -name 'wine-*'
  find "$prefix.display" -mindepth 1 -maxdepth 1 2>/dev/null
}
timed_out_run_leaves_nothing() {
  local status left
  status="$(run_for 5 wait)"
  left="$(left_behind)"
  echo "wait run: exit code $status, left behind: ${left:-nothing}"
  [ "$status" -eq 124 ] && [ -z "$left" ]
}
# A run killed outright cannot clean up; the next run on the prefix does.
killed_run_is_cleaned_up_by_the_next() {
  local pid left status
  env -u DISPLAY TMPDIR="$tmp" setsid "$here/run.sh" "$prefix" "$probe" wait >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do [ -d "$prefix.display/run.$pid" ] && break; sleep 0.1; done
  [ -d "$prefix.display/run.$pid" ] || { echo "the killed run made no folder"; return 1; }
  sleep 1
  kill -KILL -- "-$pid"
  wait "$pid" 2>/dev/null
  # The prefix's server outlives the killed processes; it is this test's own prefix.
  WINEPREFIX="$prefix" wineserver -k 2>/dev/null
  status="$(run_for 3 wait)"
  left="$(left_behind)"
  echo "after a killed run and a timed-out one (exit code $status): left behind: ${left:-nothing}"
  [ "$status" -eq 124 ] && [ -z "$left" ]
}
# The processes of this test's prefix whose command line holds a text (other runs of this test
# may be going on beside it, in prefixes of their own).
prefix_real="$(realpath -m "$prefix")"
prefix_pids() {
  local dir
  for dir in /proc/[0-9]*; do
    { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix_real" || continue
    tr '\0' ' ' <"$dir/cmdline" 2>/dev/null | grep -qF "$1" && echo "${dir#/proc/}"
  done
}
# A program of an earlier run still attached to the prefix's server.
start_stale_program() {
  env -u DISPLAY TMPDIR="$tmp" setsid "$here/run.sh" "$prefix" "$probe" wait >/dev/null 2>&1 &
  local run=$!
  for _ in $(seq 300); do
    stale="$(prefix_pids "wine_probe.exe wait" | head -1)"
    [ -n "$stale" ] && break
    sleep 0.1
  done
  # Its run ends as a run killed by hand does, the program stays.
  kill -KILL "$run" 2>/dev/null
  wait "$run" 2>/dev/null
  [ -n "$stale" ]
}
piece_ends_what_an_earlier_run_left() {
  local stale="" out status
  start_stale_program || { echo "no stale program started"; return 1; }
  out="$(env -u DISPLAY TMPDIR="$tmp" "$here/piece.sh" "$prefix" 60 "$probe" crash 2>&1)"
  status=$?
  echo "$out" | grep "piece.sh"
  echo "piece exit code $status"
  [ "$status" -ne 0 ] && [ "$status" -ne 124 ] && ! kill -0 "$stale" 2>/dev/null &&
    echo "$out" | grep -q "wine_probe.exe wait"
}
hanging_piece_is_stopped_with_a_diagnosis() {
  local out status started left
  started=$SECONDS
  out="$(env -u DISPLAY TMPDIR="$tmp" "$here/piece.sh" "$prefix" 8 "$probe" test 2>&1)"
  status=$?
  left="$(left_behind) $(prefix_pids "wine_probe.exe test")"
  echo "$out" | grep -A3 "piece.sh"
  echo "piece exit code $status after $((SECONDS - started)) s, left behind: $left"
  [ "$status" -eq 124 ] && [ $((SECONDS - started)) -lt 60 ] &&
    echo "$out" | grep -q "the test running: Probe.Waits$" &&
    echo "$out" | grep -q "wine_probe.exe test" && [ "$left" = " " ]
}
junit_check "a crash ends the run" crash_ends
junit_check "a timed-out run leaves nothing behind" timed_out_run_leaves_nothing
junit_check "a killed run's folder goes with the next run" killed_run_is_cleaned_up_by_the_next
junit_check "a piece ends what an earlier run of its prefix left" piece_ends_what_an_earlier_run_left
junit_check "a hanging piece is stopped in time with a diagnosis" hanging_piece_is_stopped_with_a_diagnosis
junit_report "$report" WineScripts
