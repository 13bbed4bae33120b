#!/usr/bin/env bash
# A large package through a server that cuts every connection, with the engine of this build and
# (BASELINE_BENCH=path/download_bench.exe) the engine of another build (an older commit), next to
# the same package uncut, all from the same loopback package server in one run.
#   bench/download/resume.sh [BUILD_DIR]   (default build/mingw; SIZE_MIB=200 CUT_MIB=30 ROUNDS=5)
# Prints per variant whether the download completed, its time, the bytes the server sent (the
# bytes received) against the package size, and the cut download's time against the uncut one;
# then the uncut download of this build against the baseline's (median of paired rounds). A
# download that fails or comes out wrong prints its trace on stderr.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source "$here/common.sh"
size_mib="${SIZE_MIB:-200}"
cut_mib="${CUT_MIB:-30}"
rounds="${ROUNDS:-5}"
baseline="${BASELINE_BENCH:-}"
bench_open dlresume "${1:-}"

size=$((size_mib * 1024 * 1024))
head -c "$size" /dev/urandom > "$work/big.bin"
touch "$work/sent.log"
start_package_server --sent-log "$work/sent.log"

# A download that did not end well: its exit code, whether the file is the package all the same
# (a run whose virtual display went away ends with 1 after a whole download: stderr then says
# "X connection ... broken"), what the run printed on stderr (download_bench prints the engine's
# trace) and the engine's lines in the prefix's log for its address.
show_trace() {  # name tag status exit
  local log whole="is not the package"
  cmp -s "$work/out.bin" "$work/big.bin" && whole="is the package"
  echo "$1 ($2): $3, exit code $4, the file $whole; stderr of the run:"
  sed 's/^/  /' "$work/$2.err"
  for log in "$build"/wineprefix/drive_c/users/*/Documents/VeskoInstallerLogs/Installer.log; do
    [ -f "$log" ] || continue
    echo "its lines in $log:"
    iconv -f UTF-16LE -t UTF-8 "$log" | tr -d '\r' | grep -F "/$2/" | sed 's/^/  /' || true
  done
}

# run NAME EXE QUERY: one download; prints "ok|failed seconds bytes_received"
run() {
  local exe="$2" query="$3" tag="$1-$RANDOM$RANDOM" start end line status=ok code=0
  rm -f "$work/out.bin" "$work/out.bin.resume"
  start="$(date +%s.%N)"
  line="$("$root/tools/wine/run.sh" "$build/wineprefix" "$exe" engine \
    "http://127.0.0.1:$port/$tag/bundle.zip?file=big.bin&ranges=etag$query" "$winout" 2>"$work/$tag.err" | tr -d '\r')" || { code=$?; status=failed; }
  end="$(date +%s.%N)"
  local secs
  secs="$(awk '{ print $1 }' <<<"$line")"
  # A failed run of an older bench prints nothing: its time is taken from outside.
  [ -n "$secs" ] || secs="$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')"
  if [ "$status" = ok ] && ! cmp -s "$work/out.bin" "$work/big.bin"; then status=corrupt; fi
  [ "$status" = ok ] || show_trace "$1" "$tag" "$status" "$code" >&2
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
