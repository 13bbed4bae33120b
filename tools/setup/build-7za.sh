#!/usr/bin/env bash
# Builds the 32-bit console extractor 7za.exe that the packages carry, from Debian's 7zip source
# package in the security suite, with the mingw-w64 cross compiler. Nothing of it is committed.
# apt's own configuration stays untouched: the source list, its package lists and its cache live
# under the deps folder and are handed to apt with -o options.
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

apt_dir="$deps/apt/7zip"
src_dir="$deps/src/7zip"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$src_dir" "$out"

# The archive address is taken from the system's own security entry, so this script names no host.
security_uri() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk 'BEGIN { RS = ""; FS = "\n" }
         /Suites:[^\n]*-security/ {
           for (i = 1; i <= NF; i++) if ($i ~ /^URIs:/) { split($i, a, " "); print a[2]; exit }
         }' "$f"
  done | head -n 1
  awk '$1 == "deb" && $3 ~ /-security$/ { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true
}

uri="$(security_uri | head -n 1)"
if [ -z "$uri" ]; then
  echo "build-7za.sh: no security suite in the apt sources" >&2
  exit 1
fi
codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s-security main\n' \
  "$uri" "$codename" > "$apt_dir/sources.list"

apt_opts=(
  -o Dir::Etc::SourceList="$apt_dir/sources.list"
  -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
)

if ! ls "$src_dir"/7zip_*.dsc >/dev/null 2>&1; then
  apt-get "${apt_opts[@]}" update -q
  (cd "$src_dir" && apt-get "${apt_opts[@]}" source -q --download-only 7zip)
fi
dsc="$(ls "$src_dir"/7zip_*.dsc | sort -V | tail -n 1)"
tree="$src_dir/tree"
if [ ! -d "$tree/CPP/7zip/Bundles/Alone" ]; then
  rm -rf "$tree"
  dpkg-source -x --no-check "$dsc" "$tree" >/dev/null
fi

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
