#!/usr/bin/env bash
# Makes a player of a composer's own: the program with SONG (an XM, packed here, or a packed
# module) and the banner lines of a text file in place of the built-in ones.
#   scripts/make-player.sh SONG.xm|SONG.pxm --banner BANNER.txt -o OUT        (Linux)
#   scripts/make-player.sh SONG.xm|SONG.pxm --banner BANNER.txt -o OUT.exe    (Windows, mingw-w64)
# Each player is built in a folder of its own, build/player-NAME[-windows] (or under
# --build-dir DIR), so that making it again rebuilds only what changed.
set -euo pipefail
usage() {
  echo "usage: scripts/make-player.sh SONG.xm|SONG.pxm --banner BANNER.txt -o OUT[.exe] [--build-dir DIR]" >&2
  exit 2
}
song="" banner="" out="" build_root=""
while [ $# -gt 0 ]; do
  case "$1" in
    --banner) [ $# -ge 2 ] || usage; banner=$2; shift 2 ;;
    -o) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
    --build-dir) [ $# -ge 2 ] || usage; build_root=$2; shift 2 ;;
    -*) usage ;;
    *) [ -z "$song" ] || usage; song=$1; shift ;;
  esac
done
[ -n "$song" ] && [ -n "$banner" ] && [ -n "$out" ] || usage
case "${song,,}" in
  *.xm|*.pxm) ;;
  *) echo "make-player: $song: the song must be an .xm or a .pxm file" >&2; exit 2 ;;
esac
for file in "$song" "$banner"; do
  [ -f "$file" ] || { echo "make-player: $file: no such file" >&2; exit 1; }
done
song=$(realpath "$song")
banner=$(realpath "$banner")
out=$(realpath -m "$out")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[ -n "$build_root" ] || build_root=$source_dir/build
build_root=$(realpath -m "$build_root")

name=$(basename "$out")
name=${name%.exe}
name=${name//[^A-Za-z0-9_.-]/_}
if [[ "${out,,}" == *.exe ]]; then
  build_dir=$build_root/player-$name-windows
  cmake --preset windows -S "$source_dir" -B "$build_dir" -DGF_TESTS=OFF \
    -DGF_SONG_MODULE="$song" -DGF_BANNER_FILE="$banner" >/dev/null
  program=$build_dir/shell/glimmerfen.exe
else
  build_dir=$build_root/player-$name
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGF_TESTS=OFF -DGF_BENCH=OFF \
    -DGF_SONG_MODULE="$song" -DGF_BANNER_FILE="$banner" >/dev/null
  program=$build_dir/shell/glimmerfen
fi
cmake --build "$build_dir" --target glimmerfen -j "${GF_JOBS:-$(nproc)}"
mkdir -p "$(dirname "$out")"
cp "$program" "$out"
size=$(stat -c %s "$out")
echo "make-player: wrote $out ($size bytes)"
# An exe-music entry may take 32,768 bytes. What the player leaves of them without its song is what
# a song may take, compressed (the figure pxm info gives), give or take the 512-byte rounding of
# the file's sections.
if [[ "${out,,}" == *.exe ]]; then
  song_bytes=$(sed -n 's/.*embeddedSongStreamSize = \([0-9]*\);.*/\1/p' "$build_dir/data/embedded_song.cpp")
  left=$((32768 - (size - song_bytes)))
  echo "make-player: the song takes $song_bytes bytes compressed; of 32768 bytes, about $left are left for a song"
  if [ "$size" -gt 32768 ]; then
    echo "make-player: warning: $out is $size bytes, $((size - 32768)) over 32768: the song does not fit" >&2
  fi
fi
