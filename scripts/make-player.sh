#!/usr/bin/env bash
# Makes a player of a composer's own: the program with SONG (an XM, packed here, or a packed
# module) and the banner lines of a text file in place of the built-in ones.
#   scripts/make-player.sh SONG.xm|SONG.pxm --banner BANNER.txt -o OUT        (Linux)
#   scripts/make-player.sh SONG.xm|SONG.pxm --banner BANNER.txt -o OUT.exe    (Windows, mingw-w64)
# Each player is built in a folder of its own, build/player-NAME[-windows] (or under
# --build-dir DIR), so that making it again rebuilds only what changed. --fit BYTES packs an XM
# so that the whole program, code and song, takes at most BYTES; a program over it is not written.
# --linear packs an XM on the Amiga frequency table onto the linear one (pxm pack --linear).
# File names are data: the song and the banner are copied into the build folder under fixed
# names, so no name of the user's reaches CMake, the build tool or a shell.
set -euo pipefail
usage() {
  [ -z "${1:-}" ] || echo "make-player: $1" >&2
  echo "usage: scripts/make-player.sh SONG.xm|SONG.pxm --banner BANNER.txt -o OUT[.exe] [--build-dir DIR] [--fit BYTES] [--linear]" >&2
  exit 2
}
song="" banner="" out="" build_root="" fit="" linear=OFF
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
    --linear)
      [[ "$seen" != *" $1 "* ]] || usage "$1 given twice"
      seen+="$1 " linear=ON
      shift ;;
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
if [ -n "$fit" ] && [[ "${song,,}" != *.xm ]]; then
  echo "make-player: --fit packs an XM; $song is packed already" >&2; exit 2
fi
if [ "$linear" = ON ] && [[ "${song,,}" != *.xm ]]; then
  echo "make-player: --linear packs an XM; $song is packed already" >&2; exit 2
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
      printf '%s\n' "make-player: give --linear to pack it so (or pack it yourself with 'pxm pack SONG.xm -o SONG.pxm --linear')"
    fi
  done
}

# Configures and builds the program with the song packed to fit $1 bytes (none: not fitted).
build_player() {
  if [[ "${out,,}" == *.exe ]]; then
    cmake --preset windows -S "$source_dir" -B "$build_dir" -DGF_TESTS=OFF \
      -DGF_SONG_MODULE="$staged_song" -DGF_BANNER_FILE="$staged_banner" -DGF_SONG_FIT="$1" -DGF_SONG_LINEAR="$linear" \
      2>&1 >/dev/null | name_inputs >&2 || return 1
  else
    cmake -S "$source_dir" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DGF_TESTS=OFF -DGF_BENCH=OFF \
      -DGF_SONG_MODULE="$staged_song" -DGF_BANNER_FILE="$staged_banner" -DGF_SONG_FIT="$1" -DGF_SONG_LINEAR="$linear" 2>&1 >/dev/null | name_inputs >&2 || return 1
  fi
  cmake --build "$build_dir" --target glimmerfen -j "${GF_JOBS:-$(nproc)}" 2>&1 | name_inputs
}
if [[ "${out,,}" == *.exe ]]; then
  program=$build_dir/shell/glimmerfen.exe
else
  program=$build_dir/shell/glimmerfen
fi

if [ -z "$fit" ]; then
  build_player ""
else
  # The song gets what the code leaves: made first with the whole budget for the song, each
  # round takes the program's overshoot off what the song took inside it (the packer's "fit: N
  # of"), never below the song's smallest choice. The Windows program packs the song with its
  # code, so a byte off the song's budget saves less than a byte of the program: from the second
  # round on, the step follows what the last two rounds gave. Its overshoot is counted in the
  # bytes its one section holds, before the 512-byte rounding of the file (the size table's
  # padding). The packer's listing is kept from the build's output on its way to our standard
  # output, which is written to, never reopened.
  listing=$build_dir/fit-round.txt
  song_fit=$fit smallest="" size="" last_taken="" last_over=""
  for round in 1 2 3 4 5 6; do
    echo "make-player: --fit $fit, round $round: the song may take $song_fit bytes"
    # Packed afresh each round, so that the listing is there even when the budget is as before.
    rm -f -- "$packed_song"
    if ! build_player "$song_fit" | tee "$listing"; then
      # The packer refuses a budget under its smallest choice and says what that is.
      least=$(sed -n 's/.*no choice fits in [0-9]* bytes: the smallest module is \([0-9]*\) bytes.*/\1/p' "$listing" |
        tail -n 1)
      if [ -z "$least" ] || [ -n "$smallest" ]; then exit 1; fi
      smallest=$least song_fit=$least
      continue
    fi
    size=$(stat -c %s -- "$program")
    [ "$size" -gt "$fit" ] || break
    taken=$(sed -n 's/^fit: \([0-9]*\) of .*/\1/p' "$listing" | tail -n 1)
    least=$(sed -n 's/^fit: .*(the smallest choice \([0-9]*\),.*/\1/p' "$listing" | tail -n 1)
    [ -n "$taken" ] && [ -n "$least" ] || { echo "make-player: the packer's listing has no fit line" >&2; exit 1; }
    smallest=$least
    # Made with the smallest song and still over: no song makes it fit.
    if [ "$song_fit" -le "$smallest" ] || [ "$round" -eq 6 ]; then
      echo "make-player: $user_song cannot fit $fit bytes: the smallest player it makes takes $size bytes" \
        "(its song at the smallest, $smallest bytes inside the player); nothing written to $user_out" >&2
      exit 1
    fi
    padding=$(sed -n 's/^  in the file: .*, padding \([0-9]*\)$/\1/p' "$listing" | tail -n 1)
    if [ -n "$padding" ]; then
      over=$(( size - padding - 512 - (fit - 512) / 512 * 512 ))
    else
      over=$(( size - fit ))
    fi
    if [ -n "$last_over" ] && [ "$last_over" -gt "$over" ] && [ "$last_taken" -gt "$taken" ]; then
      song_fit=$(( taken - over * (last_taken - taken) / (last_over - over) - 1 ))
    else
      song_fit=$(( taken - over ))
    fi
    last_taken=$taken last_over=$over
    # The last round takes the smallest song, whose weight the refusal gives.
    if [ "$song_fit" -lt "$smallest" ] || [ "$round" -eq 5 ]; then song_fit=$smallest; fi
  done
fi
# Into place whole: copied beside the target under a name of its own, then renamed over it.
mkdir -p -- "$(dirname -- "$out")"
staging=$(mktemp -- "$(dirname -- "$out")/.make-player.XXXXXX")
trap 'rm -f -- "$staging"' EXIT
cp -- "$program" "$staging"
chmod "$(stat -c %a -- "$program")" -- "$staging"
mv -f -- "$staging" "$out"
size=$(stat -c %s -- "$out")
echo "make-player: wrote $user_out ($size bytes)"
# An exe-music entry may take 32,768 bytes. The player's own weight is all of it but its song,
# counted as the song compresses on its own (the figure pxm info gives and --fit aims at); what
# that weight leaves of 32,768 bytes is the room for a song, give or take the 512-byte rounding of
# the file's section and what the song shares with the code once both are packed together.
if [[ "${out,,}" == *.exe ]]; then
  song_bytes=$(sed -n 's/.*compressed on its own: \([0-9]*\) bytes.*/\1/p' "$build_dir/data/embedded_song.cpp")
  own=$((size - song_bytes))
  echo "make-player: the song takes $song_bytes bytes compressed; the player's own weight is $own bytes;" \
    "of 32768 bytes, $((32768 - own)) are left for a song"
  if [ "$size" -gt 32768 ]; then
    echo "make-player: warning: $user_out is $size bytes, $((size - 32768)) over 32768: the song does not fit" >&2
  fi
fi
