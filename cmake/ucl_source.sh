#!/usr/bin/env bash
# Fetches Debian's source of UCL (the NRV2B compressor and decoder a player's song image is
# stored with), checks it and unpacks it with Debian's patches. Done once: a second run finds it.
#
#   cmake/ucl_source.sh DIR        the source ends up in DIR/ucl-VERSION
#
# The version is pinned: its original archive's SHA-256 is checked here as well as by the .dsc.
set -euo pipefail
dir=$1
version=1.03+repack-6
orig_sha256=f28753ebc4ee0c3fbb9330bfc0d3a4e3ffd720181ceff87f465096c45d0000e1
src=$dir/ucl-$version

mkdir -p "$dir"
exec 9> "$dir/.lock"
flock 9
[[ -f $src/.unpacked ]] && exit 0

cd "$dir"
dsc=ucl_$version.dsc
if [[ ! -f $dsc ]]; then
  echo "ucl source: fetching Debian's ucl $version"
  apt-get source --download-only -qq "ucl=$version" 2> apt.log ||
    { cat apt.log >&2; echo "ucl source: no source of ucl $version (a deb-src entry: bash scripts/setup.sh)" >&2; exit 1; }
fi

# apt checked the .dsc against the signed index; each file is checked against the .dsc, and the
# original archive against the pinned checksum.
awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on && NF == 3 {print $1 "  " $3}' "$dsc" > sha256.txt
[[ -s sha256.txt ]] || { echo "ucl source: $dsc has no SHA-256 checksums" >&2; exit 1; }
grep -q "^$orig_sha256  ucl_${version%-*}.orig.tar" sha256.txt ||
  { echo "ucl source: $dsc names another original archive than the pinned one" >&2; exit 1; }
sha256sum --quiet -c sha256.txt || { echo "ucl source: a file of $dsc does not match its checksum" >&2; exit 1; }

rm -rf "$src"
dpkg-source --no-check -x "$dsc" "$src" > /dev/null
touch "$src/.unpacked"
