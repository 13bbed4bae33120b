#!/usr/bin/env bash
# Builds the 32-bit console extractor 7za.exe that the packages carry, from Debian's 7zip source
# package in the security suite, with the mingw-w64 cross compiler. Nothing of it is committed.
# The source comes through tools/setup/fetch-source.sh, which leaves apt's own configuration as it is.
# Output: "$QUENLO_DEPS/7zip/7za.exe". Safe to run again.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
deps="${QUENLO_DEPS:-$root/.deps}"
out="$deps/7zip"
[ -f "$out/7za.exe" ] && exit 0
# Several builds may share one deps folder: one of them builds, the others wait for it.
mkdir -p "$deps"
exec 9>"$deps/.7za.lock"
flock 9
[ -f "$out/7za.exe" ] && exit 0

src_dir="$deps/src/7zip"
mkdir -p "$out"
codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
QUENLO_DEPS="$deps" "$here/fetch-source.sh" "$codename-security" 7zip "$src_dir"
tree="$src_dir/tree"

jobs="${JOBS:-$(nproc)}"
(
  cd "$tree/CPP/7zip/Bundles/Alone"
  make -j "$jobs" -f makefile.gcc IS_MINGW=1 IS_X86=1 O=b/mingw32 \
    CROSS_COMPILE=i686-w64-mingw32- CC=i686-w64-mingw32-gcc-posix CXX=i686-w64-mingw32-g++-posix \
    RC=i686-w64-mingw32-windres MY_MKDIR="mkdir -p" LFLAGS_STRIP=-s \
    DEB_7Z_LDFLAGS=-Wl,--no-insert-timestamp >"$src_dir/build.log" 2>&1
) || { echo "build-7za.sh: build failed, see $src_dir/build.log" >&2; exit 1; }

built="$tree/CPP/7zip/Bundles/Alone/b/mingw32/7za.exe"
# The extractor runs on a bare system: it may import system DLLs only.
bad="$(i686-w64-mingw32-objdump -p "$built" | awk '/DLL Name:/ { print tolower($3) }' |
  grep -v -x -E 'kernel32.dll|user32.dll|advapi32.dll|oleaut32.dll|ole32.dll|shell32.dll|msvcrt.dll|ntdll.dll' || true)"
if [ -n "$bad" ]; then
  echo "build-7za.sh: 7za.exe imports non-system DLLs: $bad" >&2
  exit 1
fi
cp "$built" "$out/7za.exe.part"
mv "$out/7za.exe.part" "$out/7za.exe"
echo "7za.exe ready in $out"
