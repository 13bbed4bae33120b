#!/usr/bin/env bash
# Runs the free-space tests of the installer against real small volumes: two size-limited tmpfs
# folders, mapped as the drives S: (8 MiB) and T: (600 MiB) of a prefix of their own. Where the
# machine refuses the mount the tests skip, and the native table tests cover the rule.
#   tests/installer/small_volumes.sh BUILD_DIR TEST_PROGRAM REPORT_XML
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$(realpath "$1")"
program="$2"
report="$3"
prefix="$build/wineprefix-volumes"
mnt="$build/small-volumes"
mkdir -p "$mnt/s" "$mnt/t"
unmount() {
  for d in "$mnt/s" "$mnt/t"; do
    if mountpoint -q "$d"; then umount "$d"; fi
  done
}
unmount
trap unmount EXIT
"$root/tools/wine/prefix.sh" "$prefix" "${QUENLO_WINE_TEMPLATE:-}"
rm -f "$prefix/dosdevices/s:" "$prefix/dosdevices/t:"
volumes=""
if mount -t tmpfs -o size=8m tmpfs "$mnt/s" 2>/dev/null && mount -t tmpfs -o size=600m tmpfs "$mnt/t" 2>/dev/null; then
  ln -s "$mnt/s" "$prefix/dosdevices/s:"
  ln -s "$mnt/t" "$prefix/dosdevices/t:"
  volumes="S:=8,T:=600"
else
  echo "small volumes: mounting tmpfs was refused; the free-space tests skip" >&2
fi
if [ -n "$volumes" ]; then export QUENLO_SMALL_VOLUMES="$volumes"; else unset QUENLO_SMALL_VOLUMES; fi
"$root/tools/wine/run.sh" "$prefix" "$program" --gtest_filter='SmallVolumeTest.*' "--gtest_output=xml:Z:$report"
