#!/usr/bin/env bash
# Whole installations under Wine next to their parts run alone, in the same run:
#   bench/install/run.sh [MINGW_BUILD]      (default build/mingw)
# A generated client (default bin/ 80 MiB in 3,000 files, media/ 120 MiB in 500 files; CLIENT
# "BIN_MIB BIN_FILES MEDIA_MIB MEDIA_FILES" changes it) is packed with quenlo-pack and installed
# by the lifecycle driver (tools/e2e/life.sh) from its loopback server, INSTALLS times (default
# 3), each in a fresh prefix. Then, in the last one's prefix, ROUNDS times (default 5): the same
# package downloaded by the download engine's bench from the same server code (its progress to a
# shown window, as the dialog takes it, and to a message-only one), its two archives by the
# extraction bench (the installer's engine) and media.zip by the package's 7za.exe started as the
# installer starts it, timed inside Wine from CreateProcess to exit. Prints the installation's
# stages from its log, the medians of the parts, the waits the dialog is told to make (read from
# the log against the timers' periods), the ratio installation / (parts + waits) of each
# installation and their median, and the resident memory of the Wine process running Quenlo.exe
# during the installations (sampled from /proc/PID/status every 50 ms). NATIVE_BUILD names the
# native build (quenlo-pack; default beside MINGW_BUILD); BENCH_TMP (default /dev/shm) holds the
# generated client.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath "${1:-$root/build/mingw}")"
native="$(realpath -m "${NATIVE_BUILD:-$(dirname "$build")/native}")"
deps="${QUENLO_DEPS:-$(sed -n 's/^QUENLO_DEPS:[A-Z]*=//p' "$build/CMakeCache.txt" 2>/dev/null)}"
deps="$(realpath -m "${deps:-$root/.deps}")"
rounds="${ROUNDS:-5}"
installs="${INSTALLS:-3}"
read -r bin_mib bin_files media_mib media_files <<<"${CLIENT:-80 3000 120 500}"
for exe in unzip_bench.exe download_bench.exe Quenlo-relay.exe sample_client.exe; do
  [ -f "$build/bin/$exe" ] || { echo "build $build first ($exe missing)" >&2; exit 1; }
done
[ -x "$native/bin/quenlo-pack" ] || { echo "build $native first (quenlo-pack missing)" >&2; exit 1; }
[ -x "$deps/node/bin/node" ] && export PATH="$deps/node/bin:$PATH"

work="${BENCH_TMP:-/dev/shm}/quenlo-bench-install"
client="$work/client-$bin_mib-$bin_files-$media_mib-$media_files"
if [ ! -f "$client/media/Utils/logo.ico" ]; then
  rm -rf "$client"
  python3 "$here/make_client.py" "$client" "$bin_mib" "$bin_files" "$media_mib" "$media_files"
  node -e "require('fs').writeFileSync(process.argv[1], require('$root/tools/e2e/life.js').tinyIcon())" "$client/media/Utils/logo.ico"
fi
# The prefix sits beside the build (its template is hard-linked); a fresh one for every run.
prefix="$build/bench-install"
rm -rf "$prefix" "$prefix.display"
out="$work/run"
rm -rf "$out"; mkdir -p "$out"
sampler_pid=""
server_pid=""
cleanup() {
  [ -n "$sampler_pid" ] && kill "$sampler_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$prefix/drive_c/bench-install"
}
trap cleanup EXIT

# The Wine process of Quenlo.exe in this prefix: its resident set and peak, every 50 ms, until it ends.
sample_memory() {
  local pid="" d comm key value rss hwm
  while [ -z "$pid" ]; do
    for d in /proc/[0-9]*; do
      read -r comm 2>/dev/null <"$d/comm" || continue
      [ "$comm" = Quenlo.exe ] || continue
      tr '\0' '\n' 2>/dev/null <"$d/environ" | grep -qx "WINEPREFIX=$prefix" && { pid="${d#/proc/}"; break; }
    done
    [ -n "$pid" ] || sleep 0.05
  done
  while [ -r "/proc/$pid/status" ]; do
    rss=""; hwm=""
    while read -r key value _; do
      case "$key" in VmRSS:) rss="$value" ;; VmHWM:) hwm="$value" ;; esac
    done 2>/dev/null <"/proc/$pid/status" || true
    [ -n "$rss" ] && echo "$EPOCHREALTIME $rss $hwm"
    sleep 0.05
  done
}
# With PACKAGE_KEY=1 the brand pins a package key made here: the tail has it, the package carries
# the manifest signed with it, and the installation checks it (the log's "Package check:" line).
tail_file="$root/tools/demo/demo-tail.ini"
if [ "${PACKAGE_KEY:-0}" = 1 ]; then
  openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out "$work/package-key.pem" 2>/dev/null
  tail_file="$work/keyed-tail.ini"
  { cat "$root/tools/demo/demo-tail.ini"
    printf '\r\n[PACKAGE_KEY]\r\nvalue=%s\r\n' "$(openssl pkey -in "$work/package-key.pem" -pubout -outform DER | base64 -w0)"
  } >"$tail_file"
  export QUENLO_LIFE_PACKAGE_KEY="$work/package-key.pem" QUENLO_LIFE_PACKAGE_VERSION=p-1-en-4-7.24-0-26
fi
# One installation is one sample against the parts' medians: INSTALLS of them (each in a fresh
# prefix) give the ratio as a median too.
report_args=()
for ((install = 1; install <= installs; install++)); do
  rm -rf "$prefix" "$prefix.display"
  sample_memory >"$out/memory-$install.txt" &
  sampler_pid=$!
  echo "installation $install of $installs: $client ($bin_mib MiB in $bin_files files, $media_mib MiB in $media_files files) into $prefix"
  QUENLO_MINGW_BUILD="$build" QUENLO_NATIVE_BUILD="$native" QUENLO_DEPS="$deps" QUENLO_LIFE_LIMIT=900 \
    "$root/tools/e2e/life.sh" install --tail "$tail_file" --prefix "$prefix" \
    --summary "$out/install-$install.json" --client "$client" >"$out/life-$install.log" 2>&1 \
    || { echo "the installation failed (see $out/install-$install.json, $out/life-$install.log)" >&2; exit 1; }
  for _ in $(seq 100); do kill -0 "$sampler_pid" 2>/dev/null || break; sleep 0.1; done
  kill "$sampler_pid" 2>/dev/null || true
  sampler_pid=""
  report_args+=("$out/install-$install.json" "$out/memory-$install.txt")
done
package="$prefix/quenlo-life/bundle-install.zip"

# The parts alone, in the same prefix, on the same disk as the installation's.
node "$here/serve_package.js" "$package" "$out/port" &
server_pid=$!
for _ in $(seq 100); do [ -s "$out/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(cat "$out/port")/bench/bundle.zip"
parts="$prefix/drive_c/bench-install"
wine_line() { "$root/tools/wine/run.sh" "$prefix" "$build/bin/$1" "${@:2}" 2>/dev/null | tr -d '\r'; }
for ((round = 1; round <= rounds; round++)); do
  rm -rf "$parts"; mkdir -p "$parts"
  # The progress to a shown window, as the dialog takes it; to a message-only one for comparison.
  for step in "download --shown-window" "download_message_only"; do
    set -- $step
    rm -f "$parts/bundle.zip"
    read -r s bytes _ <<<"$(wine_line download_bench.exe engine "$url" 'C:\bench-install\bundle.zip' ${2:-})"
    [ "$bytes" = "$(stat -c %s "$package")" ] || { echo "download alone: got ${bytes:-nothing}" >&2; exit 1; }
    echo "$1 $s" >>"$out/parts.txt"
  done
  for step in "bundle bundle.zip bundle" "bin bundle\\bin.zip bin"; do
    set -- $step
    line="$(wine_line unzip_bench.exe "C:\\bench-install\\$2" "C:\\bench-install\\$3\\")"
    [ -n "$line" ] || { echo "extraction alone of $2 failed" >&2; exit 1; }
    echo "$1 $(awk '{ print $2 }' <<<"$line")" >>"$out/parts.txt"
  done
  line="$(wine_line unzip_bench.exe --process-as-installer 'C:\bench-install\bundle\7za.exe' x -y \
    'C:\bench-install\bundle\media.zip' '-oC:\bench-install\media')"
  [ -n "$line" ] || { echo "7za.exe alone failed" >&2; exit 1; }
  echo "media $(awk '{ print $2 }' <<<"$line")" >>"$out/parts.txt"
  echo "round $round: $(grep -c . "$out/parts.txt") parts timed"
done
echo
python3 "$here/report.py" "$out/parts.txt" "$package" "${report_args[@]}"
