#!/usr/bin/env bash
# tools/log.sh on a made-up prefix: a UTF-16 log of two runs with CR LF line ends and a
# non-ASCII character.
#   tools/log_test.sh REPORT_XML
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/test/junit.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
logs="$work/prefix/drive_c/users/tester/Documents/VeskoInstallerLogs"
mkdir -p "$logs" "$work/prefix/drive_c/users/Public"
first=$'[a] >>>>> Initializing Logger For [Installer] <<<<<\r\n[a] Caf\u00e9 started\r\n'
second=$'[b] >>>>> Initializing Logger For [Update] <<<<<\r\n[b] done\r\n'
printf '%s' "$first" | iconv -f UTF-8 -t UTF-16LE >"$logs/Installer.log"
size="$(stat -c %s "$logs/Installer.log")"
printf '%s' "$second" | iconv -f UTF-8 -t UTF-16LE >>"$logs/Installer.log"

same() { # expected text, then the arguments of log.sh
  local want="$1" got
  shift
  got="$("$here/log.sh" "$@")" || return 1
  [ "$got" = "$want" ] || { printf 'got:\n%s\nwanted:\n%s\n' "$got" "$want"; return 1; }
}
junit_check "the whole log as UTF-8 without CR" same "$(printf '%s%s' "$first" "$second" | tr -d '\r')" "$work/prefix"
junit_check "the last run" same "$(printf '%s' "$second" | tr -d '\r')" --last "$work/prefix"
junit_check "what came after a size" same "$(printf '%s' "$second" | tr -d '\r')" --since "$size" "$work/prefix"
junit_check "no log is an error" bash -c "! '$here/log.sh' '$work/nothing'"
junit_report "$1" LogScript
