#!/usr/bin/env bash
# One piece of a Wine suite (a test program run by tools/wine/run.sh), bounded in time.
#   tools/wine/piece.sh PREFIX SECONDS PROGRAM [ARGS...]
# The piece starts from a clean prefix: a Wine server of an earlier run of the same prefix, and
# every process still attached to it, is ended first, since a new run would join that server
# and the desktop it keeps on a display that has gone. A piece that has not ended after SECONDS
# is stopped with a diagnosis on its output: the test that was running (the last test the
# program began and did not end) and the prefix's processes with their states. The exit code is
# the program's, or 124 when the piece was stopped. Nothing outside the prefix is touched.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
prefix="$(realpath -m "$1")"
limit="$2"
shift 2

# The processes that run with this prefix: pid, state, what they wait in, command line.
prefix_processes() {
  local dir pid
  for dir in /proc/[0-9]*; do
    pid="${dir#/proc/}"
    { tr '\0' '\n' <"$dir/environ"; } 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" || continue
    printf '  %s %s %s %s\n' "$pid" "$(cut -d' ' -f3 "$dir/stat" 2>/dev/null)" "$(cat "$dir/wchan" 2>/dev/null)" \
      "$(tr '\0' ' ' <"$dir/cmdline" 2>/dev/null | cut -c1-160)"
  done
}

# Ends the prefix's Wine server and everything attached to it (only this prefix's).
end_prefix_server() {
  WINEPREFIX="$prefix" timeout 30 wineserver -k >/dev/null 2>&1
  WINEPREFIX="$prefix" timeout 30 wineserver -w >/dev/null 2>&1
}

# The last test the program began and did not end, from its own progress lines.
running_test() {
  awk '{ sub(/\r$/, "") } /^\[ RUN      \]/ { name = $4 } /^\[       OK \]|^\[  FAILED  \]|^\[  SKIPPED \]/ { if ($4 == name) name = "" }
       END { print name }' "$1"
}

if [ -d "$prefix" ]; then
  left="$(prefix_processes)"
  if [ -n "$left" ]; then
    echo "piece.sh: ending what an earlier run left in $prefix:"
    echo "$left"
  fi
  end_prefix_server
fi

out="$(mktemp)"
trap 'rm -f "$out"' EXIT
# A session of its own, so that the stop reaches Wine, the display and whatever they started.
setsid "$here/run.sh" "$prefix" "$@" >"$out" 2>&1 &
pid=$!
tail -n +1 -f --pid="$pid" "$out" &
follower=$!
waited=0
while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt "$limit" ]; do
  sleep 1
  waited=$((waited + 1))
done
status=0
if kill -0 "$pid" 2>/dev/null; then
  sleep 1
  echo
  echo "piece.sh: stopped after $limit s; the test running: $(running_test "$out")"
  echo "piece.sh: the processes of $prefix:"
  prefix_processes
  kill -TERM -- "-$pid" 2>/dev/null
  for _ in $(seq 10); do kill -0 "$pid" 2>/dev/null || break; sleep 1; done
  kill -KILL -- "-$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  status=124
else
  wait "$pid"
  status=$?
fi
wait "$follower" 2>/dev/null
# Whatever the program left running would keep the server, and the next run, waiting.
end_prefix_server
exit "$status"
