#!/usr/bin/env bash
# Makes a player of a composer's own: the program with SONG (an XM, packed here, or a packed
# module) and the banner lines of a text file in place of the built-in ones.
#   scripts/make-player.sh SONG.xm|SONG.pxm --banner BANNER.txt -o OUT        (Linux)
#   scripts/make-player.sh SONG.xm|SONG.pxm --banner BANNER.txt -o OUT.exe    (Windows, mingw-w64)
# Each player is built in a folder of its own, build/player-NAME[-windows] (or under
# --build-dir DIR), so that making it again rebuilds only what changed. --fit BYTES packs an XM
# so that the whole program, code and song, takes at most BYTES.
# File names are data: the song and the banner are copied into the build folder under fixed
# names, so no name of the user's reaches CMake, the build tool or a shell.
set -euo pipefail
usage() {
  [ -z "${1:-}" ] || echo "make-player: $1" >&2
  echo "usage: scripts/make-player.sh SONG.xm|SONG.pxm --banner BANNER.txt -o OUT[.exe] [--build-dir DIR] [--fit BYTES]" >&2
  exit 2
}
song="" banner="" out="" build_root="" fit=""
seen=" "
while [ $# -gt 0 ]; do
  case "$1" in
    --banner|-o|--build-dir|--fit)
      [ $# -ge 2 ] || usage "$1 needs a value"
      [[ "$seen" != *" $1 "* ]] || usage "$1 given twice"
      seen+="$1 "
      case "$1" in
        --banner) banner=$2 ;;
        -o) out=$2 ;;
        --build-dir) build_root=$2 ;;
        --fit) [[ $2 =~ ^[1-9][0-9]{0,8}$ ]] || usage "--fit takes a whole number of bytes, not '$2'"; fit=$2 ;;
      esac
      shift 2 ;;
    -*) usage "unknown option '$1'" ;;
    *) [ -z "$song" ] || usage "more than one song given"; song=$1; shift ;;
  esac
done
[ -n "$song" ] || usage "no song given"
[ -n "$banner" ] || usage "no banner given (--banner BANNER.txt)"
[ -n "$out" ] || usage "no output given (-o OUT)"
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
  if [ ! -e "$file" ]; then echo "make-player: $file: no such file" >&2; exit 1
  elif [ -d "$file" ]; then echo "make-player: $file: a directory, not a file" >&2; exit 1
  elif [ ! -f "$file" ]; then echo "make-player: $file: not a regular file (a pipe or a device)" >&2; exit 1
  fi
done
# The program must not take the place of what it is made from, nor of a folder.
if [ -d "$out" ]; then echo "make-player: -o $out: a directory; give the program's file name" >&2; exit 1; fi
for file in "$song" "$banner"; do
  if [ "$out" -ef "$file" ]; then
    echo "make-player: -o $out: that is the input file $file; give another name" >&2; exit 1
  fi
done
user_song=$song user_banner=$banner user_out=$out
song=$(realpath -- "$song")
banner=$(realpath -- "$banner")
out=$(realpath -m -- "$out")
source_dir=$(cd "$(dirname "$0")/.." && pwd)
[ -n "$build_root" ] || build_root=$source_dir/build
build_root=$(realpath -m -- "$build_root")

name=$(basename -- "$out")
name=${name%.exe}
name=${name//[^A-Za-z0-9_.-]/_}
if [[ "${out,,}" == *.exe ]]; then
  build_dir=$build_root/player-$name-windows
else
  build_dir=$build_root/player-$name
fi
# The inputs under fixed names; copied only when changed, so a rebuild stays a no-op.
mkdir -p "$build_dir/input"
case "${song,,}" in *.xm) staged_song=$build_dir/input/song.xm ;; *) staged_song=$build_dir/input/song.pxm ;; esac
staged_banner=$build_dir/input/banner.txt
[ "$staged_song" = "$build_dir/input/song.xm" ] || rm -f "$build_dir/input/song.xm"
[ "$staged_song" = "$build_dir/input/song.pxm" ] || rm -f "$build_dir/input/song.pxm"
# The banner is checked under its own name first, so that a refusal names the user's file.
cmake -DBANNER="$banner" -DOUTPUT="$build_dir/input/banner_check.inc" -P "$source_dir/cmake/banner_texts.cmake"
cmp -s -- "$song" "$staged_song" 2>/dev/null || cp -- "$song" "$staged_song"
cmp -s -- "$banner" "$staged_banner" 2>/dev/null || cp -- "$banner" "$staged_banner"

# Messages about the copies name the user's files (the packed song is checked in data/).
packed_song=$build_dir/data/glimmerfen.pxm
name_inputs() {
  local line
  while IFS= read -r line || [ -n "$line" ]; do
    line=${line//"$packed_song"/"$user_song (packed)"}
    line=${line//"$staged_song"/"$user_song"}
    printf '%s\n' "${line//"$staged_banner"/"$user_banner"}"
    if [[ "$line" == *"pxm pack"*"--linear"* ]]; then
      printf '%s\n' "make-player: pack it yourself with 'pxm pack SONG.xm -o SONG.pxm --linear' and give the .pxm"
    fi
  done
}

if [[ "${out,,}" == *.exe ]]; then
  cmake --preset windows -S "$source_dir" -B "$build_dir" -DGF_TESTS=OFF \
    -DGF_SONG_MODULE="$staged_song" -DGF_BANNER_FILE="$staged_banner" -DGF_SONG_FIT="${GF_PLAYER_SONG_FIT:-}" \
    2>&1 >/dev/null | name_inputs >&2
  program=$build_dir/shell/glimmerfen.exe
else
  cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGF_TESTS=OFF -DGF_BENCH=OFF \
    -DGF_SONG_MODULE="$staged_song" -DGF_BANNER_FILE="$staged_banner" -DGF_SONG_FIT="${GF_PLAYER_SONG_FIT:-}" 2>&1 >/dev/null | name_inputs >&2
  program=$build_dir/shell/glimmerfen
fi
cmake --build "$build_dir" --target glimmerfen -j "${GF_JOBS:-$(nproc)}" 2>&1 | name_inputs
mkdir -p -- "$(dirname -- "$out")"
cp -- "$program" "$out"
size=$(stat -c %s -- "$out")
echo "make-player: wrote $user_out ($size bytes)"
# An exe-music entry may take 32,768 bytes. What the player leaves of them without its song is what
# a song may take, compressed (the figure pxm info gives), give or take the 512-byte rounding of
# the file's sections.
if [[ "${out,,}" == *.exe ]]; then
  song_bytes=$(sed -n 's/.*embeddedSongStreamSize = \([0-9]*\);.*/\1/p' "$build_dir/data/embedded_song.cpp")
  left=$((32768 - (size - song_bytes)))
  echo "make-player: the song takes $song_bytes bytes compressed; of 32768 bytes, about $left are left for a song"
  if [ "$size" -gt 32768 ]; then
    echo "make-player: warning: $user_out is $size bytes, $((size - 32768)) over 32768: the song does not fit" >&2
  fi
fi
