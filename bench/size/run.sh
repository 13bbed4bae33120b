#!/usr/bin/env bash
# Prints the size of Quenlo.exe next to a minimal NSIS installer built in the same run.
#   bench/size/run.sh MINGW_BUILD
set -euo pipefail
build="$(realpath "$1")"
exe="$build/bin/Quenlo.exe"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cat >"$work/minimal.nsi" <<'NSI'
OutFile "minimal.exe"
RequestExecutionLevel admin
Section
SectionEnd
NSI
(cd "$work" && makensis -V1 minimal.nsi >/dev/null)
ours=$(stat -c %s "$exe")
peer=$(stat -c %s "$work/minimal.exe")
python3 - "$ours" "$peer" <<'PY'
import sys
ours, peer = int(sys.argv[1]), int(sys.argv[2])
print(f"Quenlo.exe          {ours:8d} bytes  {ours / 1024:7.1f} KiB")
print(f"minimal NSIS setup  {peer:8d} bytes  {peer / 1024:7.1f} KiB")
print(f"ratio Quenlo / NSIS {ours / peer:.2f}")
print(f"goal 300 KiB: {'within' if ours <= 300 * 1024 else 'OVER'} ({300 * 1024 - ours:+d} bytes of room)")
PY
