#!/usr/bin/env bash
# Installs everything the build and the test suites need on a fresh Debian 12 machine.
# Safe to run again: each step checks whether its result is already there.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
deps="${QUENLO_DEPS:-$root/.deps}"
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"
# Several clones may set up at once on one machine: apt waits for another's lock instead of failing.
apt_get() { DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get -o DPkg::Lock::Timeout=900 "$@"; }

# Everything the build and the suites call: compilers and build tools, GoogleTest and GoogleMock
# (natively through find_package, for mingw built from the sources the googletest package
# carries), Wine with a virtual display, the signing, packaging and archive tools of the tests
# and benchmarks, Chromium for the pages, the reports service's Python libraries with the
# PostgreSQL its suite starts (Debian's packages: no other Python registry is used), nginx as
# the brand's own web server of a driver test, and NSS's tools, with which the driver's HTTPS mode
# makes Chromium trust the tests' CA. make and ca-certificates are named although most machines
# have them: a minimal Debian 12 has neither, and npm needs the certificates.
packages=(
  make g++ cmake ninja-build python3 dpkg-dev ca-certificates
  googletest libgtest-dev libgmock-dev
  g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686
  wine wine32 libz-mingw-w64-dev libminizip-dev zlib1g-dev nlohmann-json3-dev
  xvfb xauth clang libclang-rt-14-dev
  osslsigncode openssl libssl-dev nsis zip unzip p7zip-full libarchive-tools curl chromium libnss3-tools nginx-light
  python3-starlette python3-uvicorn python3-httptools python3-uvloop python3-sqlalchemy
  python3-psycopg2 postgresql
)

missing_packages() {
  local p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${db:Status-Status}\n' "$p" 2>/dev/null | grep -qx installed || echo "$p"
  done
}

install_packages() {
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo_cmd dpkg --add-architecture i386
  fi
  local need
  need="$(missing_packages)"
  [ -z "$need" ] && return 0
  apt_get update -q
  # shellcheck disable=SC2086
  apt_get install -y -q --no-install-recommends $need
}

# zlib's source package carries minizip in contrib/; Debian ships no mingw build of it.
zlib_source="$deps/src/zlib"
# An earlier version of this script added its source list to the system's configuration.
legacy_zlib_list=/etc/apt/sources.list.d/quenlo-zlib-src.sources
remove_legacy_source_list() {
  [ -f "$legacy_zlib_list" ] || return 0
  $sudo_cmd rm -f "$legacy_zlib_list"
  echo "removed $legacy_zlib_list (the zlib source now comes through a list of its own)"
}

# The reader for the program, the writer for the package tool. Built in a folder of its own and
# moved into place, so that a build linking the shared deps never sees half an archive. Nothing
# unwinds through it, so it has no unwind tables (they were a sixth of it in the program). A
# stamp beside it keeps the flags it was built with: other flags build it again.
minizip_flags="-Os -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -DNOCRYPT -DNOUNCRYPT"
build_mingw_minizip() {
  local out="$deps/mingw"
  [ -f "$out/lib/libminizip.a" ] && [ -f "$out/include/minizip/zip.h" ] &&
    [ "$(cat "$out/lib/libminizip.flags" 2>/dev/null)" = "$minizip_flags" ] && return 0
  QUENLO_DEPS="$deps" "$here/fetch-source.sh" bookworm zlib=1:1.2.13.dfsg-1 "$zlib_source"
  local dir="$zlib_source/tree/contrib/minizip"
  mkdir -p "$deps/build" "$out/lib" "$out/include/minizip"
  local work
  work="$(mktemp -d "$deps/build/minizip.XXXXXX")"
  local f
  for f in unzip zip ioapi iowin32; do
    # shellcheck disable=SC2086
    i686-w64-mingw32-gcc-posix $minizip_flags -c "$dir/$f.c" -o "$work/$f.o"
  done
  i686-w64-mingw32-ar rcs "$work/libminizip.a" "$work"/*.o
  for f in unzip.h zip.h ioapi.h iowin32.h; do
    cp "$dir/$f" "$work/$f" && mv "$work/$f" "$out/include/minizip/$f"
  done
  mv "$work/libminizip.a" "$out/lib/libminizip.a"
  echo "$minizip_flags" >"$out/lib/libminizip.flags"
  rm -rf "$work"
}

# zlib's inflate for the program, from the same source: Debian's mingw build is made for speed
# throughout and with unwind tables, which made it a ninth of the program. The two loops that
# set the extraction's pace (the fast inflate and the CRC) keep -O3, as zlib builds itself; the
# rest is built for size.
# Archives are read and written with raw deflate, so the gzip wrapper is left out; the writer's
# half is there for the tools and tests, the program links none of it.
zlib_flags="-ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -DNO_GZIP"
zlib_size_objects="adler32 inflate inftrees zutil deflate trees compress uncompr"
zlib_speed_objects="inffast crc32"
build_mingw_zlib() {
  local out="$deps/mingw"
  local stamp="$zlib_flags; -Os $zlib_size_objects; -O3 $zlib_speed_objects"
  [ -f "$out/lib/libz.a" ] && [ "$(cat "$out/lib/libz.flags" 2>/dev/null)" = "$stamp" ] && return 0
  QUENLO_DEPS="$deps" "$here/fetch-source.sh" bookworm zlib=1:1.2.13.dfsg-1 "$zlib_source"
  mkdir -p "$deps/build" "$out/lib"
  local work f
  work="$(mktemp -d "$deps/build/zlib.XXXXXX")"
  for f in $zlib_size_objects; do
    # shellcheck disable=SC2086
    i686-w64-mingw32-gcc-posix -Os $zlib_flags -c "$zlib_source/tree/$f.c" -o "$work/$f.o"
  done
  for f in $zlib_speed_objects; do
    # shellcheck disable=SC2086
    i686-w64-mingw32-gcc-posix -O3 $zlib_flags -c "$zlib_source/tree/$f.c" -o "$work/$f.o"
  done
  i686-w64-mingw32-ar rcs "$work/libz.a" "$work"/*.o
  mv "$work/libz.a" "$out/lib/libz.a"
  echo "$stamp" >"$out/lib/libz.flags"
  rm -rf "$work"
}

build_mingw_googletest() {
  local out="$deps/mingw"
  [ -f "$out/lib/libgtest.a" ] && return 0
  local work="$deps/build/googletest"
  rm -rf "$work"
  cmake -S /usr/src/googletest -B "$work" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$out" \
    -DBUILD_GMOCK=ON -Dgtest_disable_pthreads=OFF >/dev/null
  cmake --build "$work" >/dev/null
  cmake --install "$work" >/dev/null
}

# The page and relay suites run on Node.js with npm, and their browser driver needs Node.js 20
# or later, while Debian 12 has 18. A machine without Node.js gets Debian's (for npm); when
# that is older than 20, a Node.js 20 of the deps folder's own comes from the npm registry's
# package of the official build, and the Makefile puts its bin/ first on PATH.
node_version=20.20.2
node_major() { node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0; }

install_node() {
  if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
    apt_get update -q
    apt_get install -y -q --no-install-recommends nodejs npm
  fi
  local private="$deps/node"
  [ -x "$private/bin/node" ] && return 0
  [ "$(node_major)" -ge 20 ] && return 0
  local system_version
  system_version="$(node --version)"
  local arch
  case "$(dpkg --print-architecture)" in
    amd64) arch=x64 ;;
    arm64) arch=arm64 ;;
    *) echo "install-deps.sh: no Node.js 20 package for $(dpkg --print-architecture)" >&2; return 1 ;;
  esac
  npm install --prefix "$private/package" --no-save --no-audit --no-fund --loglevel=error \
    "node-linux-$arch@$node_version"
  mkdir -p "$private/bin"
  ln -sfn "../package/node_modules/node-linux-$arch/bin/node" "$private/bin/node"
  echo "Node.js $("$private/bin/node" --version) in $private/bin (the system's is $system_version)"
}

install_packages
install_node
remove_legacy_source_list
build_mingw_minizip
build_mingw_zlib
build_mingw_googletest
QUENLO_DEPS="$deps" "$here/build-7za.sh"
# The reports dashboard's charting library, from npm into tools/reports/static/vendor/.
QUENLO_DEPS="$deps" "$root/tools/reports/vendor.sh"
echo "dependencies ready in $deps"
