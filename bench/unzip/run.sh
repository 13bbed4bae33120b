#!/usr/bin/env bash
# Extraction speed of the installer's engine (under Wine) against Info-ZIP unzip and 7z (native)
# and the package's own 7za.exe (under the same Wine), in one run, on the same archives, with the
# output on tmpfs.
#   bench/unzip/run.sh MINGW_BUILD [MIBxFILES ...]      (default: 300x2000 100x20000)
# Environment: REPEATS (paired rounds, default 5), BASELINE_ENGINE (another build's
# unzip_bench.exe, run as one more row, e.g. of an older commit), SEVENZA (the 7za.exe to run;
# default the set-up's, under QUENLO_DEPS or the build's deps folder), BENCH_TMP (default /dev/shm).
# Each round runs every tool once, in turn; the table gives the median seconds per tool and the
# median of the rounds' ratios, and the engine's peak working set.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath "${1:?usage: run.sh MINGW_BUILD [MIBxFILES ...]}")"
shift
specs=("$@")
[ ${#specs[@]} -gt 0 ] || specs=(300x2000 100x20000)
repeats="${REPEATS:-5}"
engine="$build/bin/unzip_bench.exe"
baseline="${BASELINE_ENGINE:-}"
prefix="$build/wineprefix"
deps="${QUENLO_DEPS:-$(sed -n 's/^QUENLO_DEPS:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)}"
sevenza="${SEVENZA:-$deps/7zip/7za.exe}"
[ -x "$engine" ] || { echo "build unzip_bench first (cmake --build $build --target unzip_bench)"; exit 1; }
[ -f "$sevenza" ] || { echo "no 7za.exe at $sevenza (tools/setup/install-deps.sh builds it; or set SEVENZA)"; exit 1; }
command -v unzip >/dev/null && command -v 7z >/dev/null || { echo "needs unzip and 7z (tools/setup/install-deps.sh)"; exit 1; }

work="${BENCH_TMP:-/dev/shm}/quenlo-bench-unzip"
mkdir -p "$work"
out="$work/out"
trap 'rm -rf "$out"' EXIT
"$root/tools/wine/prefix.sh" "$prefix" >/dev/null 2>&1 || true
windows() { echo "Z:$(echo "$1" | tr / '\\')"; }
winout="$(windows "$out")\\"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

timed() {  # seconds of one run of the command
  local start end
  start="$EPOCHREALTIME"
  "$@" >/dev/null
  end="$EPOCHREALTIME"
  awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f\n", b - a }'
}

wine_run() {  # PROGRAM ARGS...: the bench line's seconds; keeps the line for the peaks
  local line
  line="$("$root/tools/wine/run.sh" "$prefix" "$@" 2>/dev/null | tr -d '\r')"
  [ -n "$line" ] || { echo "failed: $*" >&2; return 1; }
  echo "$line" >"$work/last-line"
  echo "$line" | awk '{ print $2 }'
}

tools=(unzip 7z 7za engine engine2k)
[ -n "$baseline" ] && tools+=(baseline)
label() {
  case "$1" in
    unzip) echo "Info-ZIP unzip (native)" ;;
    7z) echo "7z (native)" ;;
    7za) echo "7za.exe (Wine)" ;;
    engine) echo "engine, shipped (Wine)" ;;
    engine2k) echo "engine, 2048 B blocks (Wine)" ;;
    baseline) echo "engine of BASELINE_ENGINE (Wine)" ;;
  esac
}

for spec in "${specs[@]}"; do
  mib="${spec%x*}"
  files="${spec#*x}"
  zip="$work/bench-$mib-$files.zip"
  [ -f "$zip" ] || python3 "$here/make_archive.py" "$zip" "$mib" "$files"
  winzip="$(windows "$zip")"
  bytes="$(python3 -c 'import sys, zipfile; print(sum(i.file_size for i in zipfile.ZipFile(sys.argv[1]).infolist()))' "$zip")"
  declare -A times=()
  peak=""
  for ((round = 0; round < repeats; round++)); do
    for tool in "${tools[@]}"; do
      rm -rf "$out"; mkdir -p "$out"
      case "$tool" in
        unzip) s="$(timed unzip -q -o "$zip" -d "$out")" ;;
        7z) s="$(timed 7z x -y -bd -o"$out" "$zip")" ;;
        7za) s="$(wine_run "$engine" --process "$(windows "$sevenza")" x -y -bd -bso0 -bsp0 "-o$winout" "$winzip")" ;;
        engine) s="$(wine_run "$engine" "$winzip" "$winout")"; peak="$(cat "$work/last-line")" ;;
        engine2k) s="$(wine_run "$engine" "$winzip" "$winout" 2048)" ;;
        baseline) s="$(wine_run "$baseline" "$winzip" "$winout")" ;;
      esac
      times[$tool]+="$s "
    done
  done
  rm -rf "$out"

  echo "archive: $zip ($(du -m "$zip" | cut -f1) MiB compressed, $((bytes >> 20)) MiB in $files files); $repeats paired rounds"
  printf '%-34s %9s %9s %12s %12s\n' tool seconds MiB/s "x unzip" "x 7za.exe"
  for tool in "${tools[@]}"; do
    read -r -a mine <<<"${times[$tool]}"
    read -r -a unz <<<"${times[unzip]}"
    read -r -a sza <<<"${times[7za]}"
    s="$(printf '%s\n' "${mine[@]}" | median)"
    ru="$(for i in "${!mine[@]}"; do awk -v a="${mine[$i]}" -v b="${unz[$i]}" 'BEGIN { print a / b }'; done | median)"
    r7="$(for i in "${!mine[@]}"; do awk -v a="${mine[$i]}" -v b="${sza[$i]}" 'BEGIN { print a / b }'; done | median)"
    awk -v l="$(label "$tool")" -v s="$s" -v b="$bytes" -v ru="$ru" -v r7="$r7" \
      'BEGIN { printf "%-34s %9.3f %9.1f %12.2f %12.2f\n", l, s, b / 1048576 / s, ru, r7 }'
  done
  echo "$peak" | awk '{ print "engine, shipped: peak working set " $4 " KiB before the extraction, " $6 " KiB after" }'
  echo
done
