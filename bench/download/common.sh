# The opening the download benches share, sourced after they set "here" (their folder):
# the build and its download_bench.exe, a work folder on tmpfs that goes when the bench ends,
# and the loopback package server over that folder.
#   bench_open NAME [BUILD_DIR]     sets root, build, bench and work (/dev/shm/quenlo-NAME.XXXXXX)
#   start_package_server [ARGS...]  serves work/ and sets server_pid, port and winout (work/out.bin
#                                   as the Windows program names it)
root="$(cd "$here/../.." && pwd)"
server_pid=""
work=""

cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$work" ] && rm -rf "$work"
}

bench_open() {
  build="$(realpath "${2:-$root/build/mingw}")"
  bench="$build/bin/download_bench.exe"
  [ -x "$bench" ] || { echo "build $build first (download_bench.exe missing)" >&2; exit 1; }
  work="$(mktemp -d "/dev/shm/quenlo-$1.XXXXXX")"
  trap cleanup EXIT
}

start_package_server() {
  python3 "$root/tools/package_server/package_server.py" --root "$work" --port-file "$work/port" "$@" &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
  port="$(cat "$work/port")"
  winout="Z:${work//\//\\}\\out.bin"
}
