#!/usr/bin/env bash
# Installs everything the build and the test suites need on a fresh Debian 12 machine.
# Safe to run again: each step checks whether its result is already there.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
deps="${QUENLO_DEPS:-$root/.deps}"
sudo_cmd=""
[ "$(id -u)" -eq 0 ] || sudo_cmd="sudo"

packages=(
  g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686
  wine wine32 libz-mingw-w64-dev libminizip-dev zlib1g-dev
  xvfb xauth cmake ninja-build clang libclang-rt-14-dev
  osslsigncode openssl nsis zip unzip p7zip-full python3 dpkg-dev nlohmann-json3-dev curl chromium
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
  $sudo_cmd apt-get update -q
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends $need
}

# zlib's source package carries minizip in contrib/; Debian ships no mingw build of it.
zlib_source_list=/etc/apt/sources.list.d/quenlo-zlib-src.sources
fetch_zlib_source() {
  local src="$deps/src"
  if ls "$src"/zlib-*/contrib/minizip/unzip.c >/dev/null 2>&1; then return 0; fi
  if [ ! -f "$zlib_source_list" ]; then
    local uri
    uri="$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)"
    [ -n "$uri" ] || uri="$(awk '$1=="deb" {print $2; exit}' /etc/apt/sources.list 2>/dev/null)"
    printf 'Types: deb-src\nURIs: %s\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
      "$uri" | $sudo_cmd tee "$zlib_source_list" >/dev/null
    $sudo_cmd apt-get update -q
  fi
  mkdir -p "$src"
  (cd "$src" && apt-get source -q --download-only zlib=1:1.2.13.dfsg-1 && dpkg-source -x --no-check zlib_1.2.13.dfsg-1.dsc zlib-src)
}

# The reader for the program, the writer for the package tool. Built in a folder of its own and
# moved into place, so that a build linking the shared deps never sees half an archive.
build_mingw_minizip() {
  local out="$deps/mingw"
  [ -f "$out/lib/libminizip.a" ] && [ -f "$out/include/minizip/zip.h" ] && return 0
  local dir
  dir="$(ls -d "$deps"/src/zlib-*/contrib/minizip | head -n 1)"
  mkdir -p "$deps/build" "$out/lib" "$out/include/minizip"
  local work
  work="$(mktemp -d "$deps/build/minizip.XXXXXX")"
  local f
  for f in unzip zip ioapi iowin32; do
    i686-w64-mingw32-gcc-posix -Os -ffunction-sections -fdata-sections -DNOCRYPT -DNOUNCRYPT \
      -c "$dir/$f.c" -o "$work/$f.o"
  done
  i686-w64-mingw32-ar rcs "$work/libminizip.a" "$work"/*.o
  for f in unzip.h zip.h ioapi.h iowin32.h; do
    cp "$dir/$f" "$work/$f" && mv "$work/$f" "$out/include/minizip/$f"
  done
  mv "$work/libminizip.a" "$out/lib/libminizip.a"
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

# The page suite runs on Node.js with npm; a machine that has neither gets Debian's.
install_node() {
  command -v node >/dev/null && command -v npm >/dev/null && return 0
  $sudo_cmd apt-get update -q
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -q --no-install-recommends nodejs npm
}

install_packages
install_node
fetch_zlib_source
build_mingw_minizip
build_mingw_googletest
QUENLO_DEPS="$deps" "$here/build-7za.sh"
echo "dependencies ready in $deps"
