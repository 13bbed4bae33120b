#!/usr/bin/env bash
# Downloads and unpacks a Debian source package through an apt source list of the deps folder's
# own, handed to apt with -o options: apt's own configuration and package lists stay as they are.
# The archive address is the one the system installs from for that suite, so no host is named.
#   tools/setup/fetch-source.sh SUITE PACKAGE[=VERSION] DEST
# DEST gets the downloaded files and the unpacked tree DEST/tree. Nothing is done when the tree
# is there already.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
deps="${QUENLO_DEPS:-$root/.deps}"
suite="$1" spec="$2" dest="$3"
package="${spec%%=*}"
[ -d "$dest/tree" ] && exit 0
# Builds sharing a deps folder fetch one at a time.
mkdir -p "$deps/apt"
exec 9>"$deps/apt/$package.lock"
flock 9
[ -d "$dest/tree" ] && exit 0

# The first entry whose suites include this one exactly, in either format of the sources.
archive_uri() {
  local f
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    awk -v suite="$suite" 'BEGIN { RS = ""; FS = "\n" }
      {
        uri = ""; found = 0
        for (i = 1; i <= NF; i++) {
          n = split($i, w, /[ \t]+/)
          if (w[1] == "URIs:") uri = w[2]
          if (w[1] == "Suites:") for (k = 2; k <= n; k++) if (w[k] == suite) found = 1
        }
        if (found && uri != "") { print uri; exit }
      }' "$f"
  done
  awk -v suite="$suite" '$1 == "deb" && $3 == suite { print $2; exit }' /etc/apt/sources.list 2>/dev/null || true
}

uri="$(archive_uri | head -n 1)"
if [ -z "$uri" ]; then
  echo "fetch-source.sh: no $suite entry in the apt sources (/etc/apt/sources.list or" \
    "/etc/apt/sources.list.d/*.sources); a Debian 12 system has bookworm and bookworm-security" >&2
  exit 1
fi
apt_dir="$deps/apt/$package"
mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$dest"
printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' "$uri" "$suite" \
  >"$apt_dir/sources.list"
apt_opts=(
  -o Dir::Etc::SourceList="$apt_dir/sources.list"
  -o Dir::Etc::SourceParts=/dev/null
  -o Dir::State::Lists="$apt_dir/lists"
  -o Dir::Cache="$apt_dir/cache"
)
# apt hands downloads to an unprivileged user, who cannot write into a root's deps folder.
[ "$(id -u)" -ne 0 ] || apt_opts+=(-o APT::Sandbox::User=root)

if ! ls "$dest/${package}"_*.dsc >/dev/null 2>&1; then
  apt-get "${apt_opts[@]}" update -q
  (cd "$dest" && apt-get "${apt_opts[@]}" source -q --download-only "$spec")
fi
dsc="$(ls "$dest/${package}"_*.dsc | sort -V | tail -n 1)"
rm -rf "$dest/tree.part"
dpkg-source -x --no-check "$dsc" "$dest/tree.part" >/dev/null
mv "$dest/tree.part" "$dest/tree"
