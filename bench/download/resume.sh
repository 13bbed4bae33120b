#!/usr/bin/env bash
# A large package through a server that cuts every connection, with the engine of this build and
# (BASELINE_BENCH=path/download_bench.exe) the engine of another build (an older commit), next to
# the same package uncut, all from the same loopback package server in one run.
#   bench/download/resume.sh [BUILD_DIR]   (default build/mingw; SIZE_MIB=200 CUT_MIB=30 ROUNDS=5)
# Prints per variant whether the download completed, its time, the bytes the server sent (the
# bytes received) against the package size, and the cut download's time against the uncut one;
# then the uncut download of this build against the baseline's (median of paired rounds).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath "${1:-$root/build/mingw}")"
size_mib="${SIZE_MIB:-200}"
cut_mib="${CUT_MIB:-30}"
rounds="${ROUNDS:-5}"
bench="$build/bin/download_bench.exe"
baseline="${BASELINE_BENCH:-}"
[ -x "$bench" ] || { echo "build $build first (download_bench.exe missing)" >&2; exit 1; }

work="$(mktemp -d /dev/shm/quenlo-dlresume.XXXXXX)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

size=$((size_mib * 1024 * 1024))
head -c "$size" /dev/urandom > "$work/big.bin"
python3 "$root/tools/package_server/package_server.py" --root "$work" --port-file "$work/port" \
  --sent-log "$work/sent.log" &
server_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port="$(cat "$work/port")"
winout="Z:${work//\//\\}\\out.bin"

# run NAME EXE QUERY: one download; prints "ok|failed seconds bytes_received"
run() {
  local exe="$2" query="$3" tag="$1-$RANDOM$RANDOM" start end line status=ok
  rm -f "$work/out.bin" "$work/out.bin.resume"
  start="$(date +%s.%N)"
  line="$("$root/tools/wine/run.sh" "$build/wineprefix" "$exe" engine \
    "http://127.0.0.1:$port/$tag/bundle.zip?file=big.bin&ranges=etag$query" "$winout" 2>/dev/null | tr -d '\r')" || status=failed
  end="$(date +%s.%N)"
  local secs
  secs="$(awk '{ print $1 }' <<<"$line")"
  # A failed run of an older bench prints nothing: its time is taken from outside.
  [ -n "$secs" ] || secs="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')"
  if [ "$status" = ok ] && ! cmp -s "$work/out.bin" "$work/big.bin"; then status=corrupt; fi
  local sent
  sent="$(awk -v t="/$tag/" 'index($1, t) == 1 { s += $2 } END { print s + 0 }' "$work/sent.log")"
  echo "$status $secs $sent"
}

median() { sort -g | awk '{ a[NR] = $1 } END { if (NR % 2) print a[(NR + 1) / 2]; else print (a[NR / 2] + a[NR / 2 + 1]) / 2 }'; }

cut="&cut=$((cut_mib * 1024 * 1024))"
echo "package $size_mib MiB ($size bytes), server cutting every connection after $cut_mib MiB"
printf '  %-22s %-8s %10s %16s %10s\n' variant result seconds "bytes received" "x size"
show() {  # name result
  read -r status secs sent <<<"$2"
  printf '  %-22s %-8s %10s %16s %10s\n' "$1" "$status" "$secs" "$sent" "$(awk -v s="$sent" -v z="$size" 'BEGIN { printf "%.3f", s / z }')"
}
uncut="$(run uncut "$bench" "")"
show "this build, uncut" "$uncut"
cutrun="$(run cut "$bench" "$cut")"
show "this build, cut" "$cutrun"
printf '  cut / uncut time: %s\n' "$(awk -v a="$(cut -d' ' -f2 <<<"$cutrun")" -v b="$(cut -d' ' -f2 <<<"$uncut")" 'BEGIN { printf "%.3f", a / b }')"
if [ -n "$baseline" ]; then
  show "baseline, cut" "$(run basecut "$baseline" "$cut")"
  echo
  echo "uncut, this build against the baseline, $rounds paired rounds (order alternating):"
  ratios=()
  for r in $(seq "$rounds"); do
    if [ $((r % 2)) = 1 ]; then
      a="$(run new "$bench" "")"; b="$(run old "$baseline" "")"
    else
      b="$(run old "$baseline" "")"; a="$(run new "$bench" "")"
    fi
    ta="$(cut -d' ' -f2 <<<"$a")"; tb="$(cut -d' ' -f2 <<<"$b")"
    ratio="$(awk -v a="$ta" -v b="$tb" 'BEGIN { printf "%.3f", a / b }')"
    ratios+=("$ratio")
    printf '  round %d: this build %s s (%s), baseline %s s (%s), ratio %s\n' "$r" "$ta" "${a%% *}" "$tb" "${b%% *}" "$ratio"
  done
  printf '  median time ratio this build / baseline: %s\n' "$(printf '%s\n' "${ratios[@]}" | median)"
fi
