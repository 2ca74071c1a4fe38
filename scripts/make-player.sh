#!/usr/bin/env bash
# Makes a player of a composer's own: the program with SONG (an XM, packed here, or a packed
# module) and the banner lines of a text file in place of the built-in ones.
#   scripts/make-player.sh SONG.xm|SONG.pxm --banner BANNER.txt -o OUT        (Linux)
#   scripts/make-player.sh SONG.xm|SONG.pxm --banner BANNER.txt -o OUT.exe    (Windows, mingw-w64)
# Each player is built in a folder of its own, build/player-NAME[-windows] (or under
# --build-dir DIR), so that making it again rebuilds only what changed. --fit BYTES packs an XM
# so that the whole program, code and song, takes at most BYTES.
set -euo pipefail
usage() {
  echo "usage: scripts/make-player.sh SONG.xm|SONG.pxm --banner BANNER.txt -o OUT[.exe] [--build-dir DIR] [--fit BYTES]" >&2
  exit 2
}
song="" banner="" out="" build_root="" fit=""
while [ $# -gt 0 ]; do
  case "$1" in
    --banner) [ $# -ge 2 ] || usage; banner=$2; shift 2 ;;
    -o) [ $# -ge 2 ] || usage; out=$2; shift 2 ;;
    --build-dir) [ $# -ge 2 ] || usage; build_root=$2; shift 2 ;;
    --fit) [ $# -ge 2 ] && [[ $2 =~ ^[1-9][0-9]{0,8}$ ]] || usage; fit=$2; shift 2 ;;
    -*) usage ;;
    *) [ -z "$song" ] || usage; song=$1; shift ;;
  esac
done
[ -n "$song" ] && [ -n "$banner" ] && [ -n "$out" ] || usage
case "${song,,}" in
  *.xm|*.pxm) ;;
  *) echo "make-player: $song: the song must be an .xm or a .pxm file" >&2; exit 2 ;;
esac
if [ -n "$fit" ]; then
  [[ "${song,,}" == *.xm ]] || { echo "make-player: --fit packs an XM; $song is packed already" >&2; exit 2; }
  # The song gets what the code leaves: made once with the whole budget for the song, each
  # round takes the program's overshoot off what the song took inside it (its listing's "fit: N").
  song_fit=$fit
  for round in 1 2 3 4 5; do
    made=$(GF_PLAYER_SONG_FIT=$song_fit "$0" "$song" --banner "$banner" -o "$out" ${build_root:+--build-dir "$build_root"} |
      tee /dev/stderr)
    size=$(stat -c %s "$out")
    [ "$size" -gt "$fit" ] || exit 0
    taken=$(sed -n 's/^fit: \([0-9]*\) of .*/\1/p' <<<"$made" | tail -n 1)
    song_fit=$(( ${taken:-$song_fit} - (size - fit) ))
    if [ "$song_fit" -le 0 ] || [ "$round" -eq 5 ]; then
      rm -f "$out"
      echo "make-player: with its song fitted the program takes $size bytes; it cannot be made to fit $fit" >&2
      exit 1
    fi
  done
fi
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
    -DGF_SONG_MODULE="$song" -DGF_BANNER_FILE="$banner" -DGF_SONG_FIT="${GF_PLAYER_SONG_FIT:-}" >/dev/null
  program=$build_dir/shell/glimmerfen.exe
else
  build_dir=$build_root/player-$name
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGF_TESTS=OFF -DGF_BENCH=OFF \
    -DGF_SONG_MODULE="$song" -DGF_BANNER_FILE="$banner" -DGF_SONG_FIT="${GF_PLAYER_SONG_FIT:-}" >/dev/null
  program=$build_dir/shell/glimmerfen
fi
cmake --build "$build_dir" --target glimmerfen -j "${GF_JOBS:-$(nproc)}"
mkdir -p "$(dirname "$out")"
cp "$program" "$out"
echo "make-player: wrote $out ($(stat -c %s "$out") bytes)"
