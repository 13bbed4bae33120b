#!/usr/bin/env bash
# Download speed of the engine under Wine next to a bare network-library loop with the same read
# size (under Wine) and curl (native), all from the same loopback package server in one run.
#   bench/download/run.sh [BUILD_DIR]      (default build/mingw; SIZE_MIB=512 ROUNDS=3)
# Output goes to tmpfs. Prints MiB/s per variant (best of the rounds), the ratios, and the
# engine's peak working set for a small and the full file (it must not grow with the file).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
size_mib="${SIZE_MIB:-512}"
rounds="${ROUNDS:-3}"
bench_open dlbench "${1:-}"
command -v curl >/dev/null || { echo "curl is missing (tools/setup/install-deps.sh installs it)" >&2; exit 1; }

head -c $((size_mib * 1024 * 1024)) /dev/urandom > "$work/big.bin"
head -c $((16 * 1024 * 1024)) /dev/urandom > "$work/small.bin"
start_package_server
url="http://127.0.0.1:$port/bundle.zip?file=big.bin"
run_wine() { "$root/tools/wine/run.sh" "$build/wineprefix" "$bench" "$@" 2>/dev/null | tr -d '\r'; }

declare -A best
record() {  # name seconds
  local mibs
  mibs="$(awk -v s="$2" -v m="$size_mib" 'BEGIN { printf "%.1f", m / s }')"
  if [ -z "${best[$1]:-}" ] || awk -v a="$mibs" -v b="${best[$1]}" 'BEGIN { exit !(a > b) }'; then best[$1]="$mibs"; fi
  printf '  %-28s %8.3f s %8s MiB/s\n' "$1" "$2" "$mibs"
}

# "bare ... --post": the bare loop plus the one message per 4096-byte block that the contract asks.
variants=()
for opts in "" " --no-cache-write"; do
  for read in 4096 262144; do
    variants+=("engine $read$opts" "bare $read$opts" "bare $read$opts --post")
  done
done
for r in $(seq "$rounds"); do
  echo "round $r"
  t="$(curl -s -o "$work/out.bin" -w "%{time_total}" "$url")"
  record curl "$t"
  for v in "${variants[@]}"; do
    set -- $v
    extra=("${@:3}")
    line="$(run_wine "$1" "$url" "$winout" --read "$2" "${extra[@]}")"
    read -r secs bytes peak progress <<<"$line"
    [ "$bytes" = "$((size_mib * 1024 * 1024))" ] || { echo "$v: wrong size $bytes" >&2; exit 1; }
    record "$v" "$secs"
  done
done

small="$(run_wine engine "http://127.0.0.1:$port/bundle.zip?file=small.bin" "$winout")"
large="$(run_wine engine "$url" "$winout")"

echo
echo "best of $rounds rounds, $size_mib MiB:"
for k in curl "${variants[@]}"; do printf '  %-32s %8s MiB/s  %.2f x curl\n' "$k" "${best[$k]}" \
  "$(awk -v a="${best[$k]}" -v b="${best[curl]}" 'BEGIN { print a / b }')"; done
ratio() { awk -v a="${best[$1]}" -v b="${best[$2]}" 'BEGIN { printf "%.3f", a / b }'; }
echo "engine / bare loop of the same read size (without, with the per-block messages):"
for opts in "" " --no-cache-write"; do
  for read in 4096 262144; do
    printf '  %-28s %s  %s\n' "$read$opts" "$(ratio "engine $read$opts" "bare $read$opts")" \
      "$(ratio "engine $read$opts" "bare $read$opts --post")"
  done
done
echo "gain of the larger read (engine):        $(ratio 'engine 262144' 'engine 4096') x"
echo "gain of no cache write (engine, 4096):   $(ratio 'engine 4096 --no-cache-write' 'engine 4096') x"
echo "gain of both (engine):                   $(ratio 'engine 262144 --no-cache-write' 'engine 4096') x"
echo "engine peak working set: 16 MiB file $(awk '{ printf "%.1f", $3 / 1048576 }' <<<"$small") MiB," \
     "$size_mib MiB file $(awk '{ printf "%.1f", $3 / 1048576 }' <<<"$large") MiB"
