#!/usr/bin/env bash
# Prints the program's log as UTF-8. The program writes it in UTF-16 with CR LF line ends to
# Documents\VeskoInstallerLogs\Installer.log of the Wine user, which no Unix tool reads as text.
#   tools/log.sh [--last] [--since BYTES] [PREFIX]
# PREFIX: the Wine prefix (default build/mingw/wineprefix). --last: only the last run, from the
# line where its logger started. --since BYTES: only what was written after the file had that
# size (the demo prints each run's lines so). --path: print where the log is and nothing else.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
usage() { sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
last=0 since=0 path_only=0 prefix="$root/build/mingw/wineprefix"
while [ $# -gt 0 ]; do
  case "$1" in
    --last) last=1 ;;
    --since) [ $# -ge 2 ] || usage; since="$2"; shift ;;
    --path) path_only=1 ;;
    -h|--help) usage ;;
    -*) usage ;;
    *) prefix="$1" ;;
  esac
  shift
done
[[ "$since" =~ ^[0-9]+$ ]] || usage
user_dir="$(ls -d "$prefix"/drive_c/users/*/ 2>/dev/null | grep -v /Public/ | head -n 1 || true)"
log="${user_dir}Documents/VeskoInstallerLogs/Installer.log"
if [ -z "$user_dir" ] || [ ! -f "$log" ]; then
  echo "log.sh: no log in $prefix (has the program run in this prefix?)" >&2
  exit 1
fi
if [ "$path_only" -eq 1 ]; then
  echo "$log"
  exit 0
fi
tail -c "+$((since + 1))" "$log" | iconv -f UTF-16LE -t UTF-8 | tr -d '\r' |
  if [ "$last" -eq 1 ]; then
    awk '/>>>>> Initializing Logger For / { n = 0 } { lines[n++] = $0 } END { for (i = 0; i < n; i++) print lines[i] }'
  else
    cat
  fi
