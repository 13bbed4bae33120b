#!/usr/bin/env bash
# Extraction speed of the installer's engine (under Wine) against Info-ZIP unzip and 7z (native),
# in the same run, on the same archive, with the output on tmpfs.
#   bench/unzip/run.sh MINGW_BUILD [MIB [FILES [REPEATS]]]
# Prints seconds (median of REPEATS), MiB/s of extracted data, the ratio to unzip's time and the
# engine's peak working set; the engine runs with the shipped 2048-byte blocks and with 64 KiB.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath "${1:?usage: run.sh MINGW_BUILD [MIB [FILES [REPEATS]]]}")"
mib="${2:-300}"
files="${3:-2000}"
repeats="${4:-3}"
engine="$build/bin/unzip_bench.exe"
prefix="$build/wineprefix"
[ -x "$engine" ] || { echo "build unzip_bench first (cmake --build $build --target unzip_bench)"; exit 1; }
command -v unzip >/dev/null && command -v 7z >/dev/null || { echo "needs unzip and 7z (tools/setup/install-deps.sh)"; exit 1; }

work="${BENCH_TMP:-/dev/shm}/quenlo-bench-unzip"
mkdir -p "$work"
zip="$work/bench-$mib-$files.zip"
[ -f "$zip" ] || python3 "$here/make_archive.py" "$zip" "$mib" "$files"
out="$work/out"
bytes="$(python3 -c 'import sys, zipfile; print(sum(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))' "$zip")"
"$root/tools/wine/prefix.sh" "$prefix" >/dev/null 2>&1 || true
winzip="Z:$(echo "$zip" | tr / '\\')"
winout="Z:$(echo "$out" | tr / '\\')\\"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

timed() {  # seconds of one run of the command
  local start end
  start="$EPOCHREALTIME"
  "$@" >/dev/null
  end="$EPOCHREALTIME"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

run_engine() {  # block size (empty: shipped path); prints the engine's own time, keeps its peak
  local line
  line="$("$root/tools/wine/run.sh" "$prefix" "$engine" "$winzip" "$winout" ${1:+"$1"} 2>/dev/null | tr -d '\r')"
  echo "$line" | awk '{ print "peak working set " $4 " KiB before the extraction, " $6 " KiB after" }' \
    >"$work/peak-${1:-2048}"
  echo "$line" | awk '{ print $2 }'
}

declare -A seconds
for tool in unzip 7z engine engine64k; do
  list=""
  for ((i = 0; i < repeats; i++)); do
    rm -rf "$out"; mkdir -p "$out"
    case "$tool" in
      unzip) s="$(timed unzip -q -o "$zip" -d "$out")" ;;
      7z) s="$(timed 7z x -y -bd -o"$out" "$zip")" ;;
      engine) s="$(run_engine "")" ;;
      engine64k) s="$(run_engine 65536)" ;;
    esac
    list+="$s"$'\n'
  done
  seconds[$tool]="$(printf '%s' "$list" | median)"
done
rm -rf "$out"

echo "archive: $zip ($(du -m "$zip" | cut -f1) MiB compressed, $((bytes >> 20)) MiB in $files files); median of $repeats"
printf '%-32s %9s %9s %14s\n' tool seconds MiB/s "x unzip time"
for tool in unzip 7z engine engine64k; do
  case "$tool" in
    unzip) label="Info-ZIP unzip (native)" ;;
    7z) label="7z (native)" ;;
    engine) label="engine, 2048 B blocks (Wine)" ;;
    engine64k) label="engine, 64 KiB blocks (Wine)" ;;
  esac
  awk -v l="$label" -v s="${seconds[$tool]}" -v u="${seconds[unzip]}" -v b="$bytes" \
    'BEGIN { printf "%-32s %9.3f %9.1f %14.2f\n", l, s, b / 1048576 / s, s / u }'
done
echo "engine, 2048 B blocks: $(cat "$work/peak-2048")"
echo "engine, 64 KiB blocks: $(cat "$work/peak-65536")"
awk -v a="${seconds[engine]}" -v b="${seconds[engine64k]}" \
  'BEGIN { printf "64 KiB blocks save %.0f %% of the engine time\n", (a - b) / a * 100 }'
