#!/usr/bin/env bash
# Windows players built for songs that reach different parts of the replayer each carry only
# those parts (GF_SONG_FEATURES, song/song_features.h); each must still play its song exactly:
# its --wav output is the same file as pxm render of the same module.
#   song_players_test.sh WRITE_TEST_XM PXM WORK_DIR WINE [--program EXE PXM] [SONG.xm|SONG.pxm ...]
# The songs: the tests' small XM (also packed in two other codecs), the module of every effect,
# the songs given (real XMs), and with --program a Windows program already built with the module
# it embeds (glimmerfen.exe, the waltz).
set -euo pipefail
write_xm=$(realpath "$1") pxm=$(realpath "$2") work=$(realpath -m "$3") wine=$(realpath "$4")
shift 4
program="" program_song=""
if [ "${1:-}" = "--program" ]; then program=$(realpath "$2") program_song=$(realpath "$3"); shift 3; fi
songs=()
for song in "$@"; do songs+=("$(realpath "$song")"); done
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$work"
cd "$work"
status=0
fail() { echo "FAIL  $*"; status=1; }
ok() { echo "ok    $*"; }
# Long enough for a whole pass of each song here and into its loop.
seconds=200
small_limit=12800

export WINEPREFIX=$work/wine-prefix
"$wine" wineboot --init > /dev/null 2>&1
"$write_xm" small.xm
"$write_xm" --effects effects.pxm
# The small song in two other codecs whose ACM decoders under Wine give libavcodec's frames: each
# player carries only its song's codec.
"$pxm" pack small.xm -o small-mulaw.pxm --codec mulaw > /dev/null
"$pxm" pack small.xm -o small-msadpcm.pxm --codec msadpcm > /dev/null
printf 'A player of one song\n' > banner.txt

# NAME EXE SONG: the player's output against the render, and the flags it was built with.
compare() {
  local name=$1 exe=$2 song=$3 flags=$4
  if ! "$wine" "$exe" --wav "$name.wav" --seconds $seconds > /dev/null 2> "$name.stderr"; then
    fail "$name: the player failed"; cat "$name.stderr"; return
  fi
  "$pxm" render "$song" -o "$name.render.wav" --seconds $seconds > /dev/null
  if cmp -s "$name.wav" "$name.render.wav" && [ "$(stat -c %s "$name.wav")" -gt 1000000 ]; then
    ok "$name: --wav equals pxm render ($(stat -c %s "$name.wav") bytes; built with $(grep -o 'effects = 0x[0-9a-f]*' "$flags"), $(grep -o 'codecs = 0x[0-9a-f]*' "$flags"), flags off: $(grep -c false "$flags"))"
  else fail "$name: --wav differs from pxm render"; cmp "$name.wav" "$name.render.wav" | head -3; fi
}

if [ -n "$program" ]; then
  flags=$(dirname "$(dirname "$program")")/song_features/song_features_generated.h
  if [ -f "$flags" ]; then compare "$(basename "$program" .exe)" "$program" "$program_song" "$flags"
  else fail "$program was not built for its song: no $flags"; fi
fi
# One after another in one build folder (make-player's folder follows the output's name): each
# song rebuilds only what its flags change, not the host tools and the whole engine again.
for song in "$work/small.xm" "$work/small-mulaw.pxm" "$work/small-msadpcm.pxm" "$work/effects.pxm" "${songs[@]}"; do
  name=$(basename "${song%.*}")
  rm -f "$work/player.exe"
  if ! GF_JOBS=${GF_JOBS:-2} bash "$source_dir/scripts/make-player.sh" "$song" --banner banner.txt -o "$work/player.exe" \
      --build-dir "$work/build" > "$name.make.txt" 2>&1; then
    fail "$name: no player made"; tail -20 "$name.make.txt"; continue
  fi
  mv "$work/player.exe" "$work/$name.exe"
  flags=$work/build/player-player-windows/song_features/song_features_generated.h
  [ -f "$flags" ] || { fail "$name: the player was not built for its song (no $flags)"; continue; }
  cp "$flags" "$name.flags.h"
  compare "$name" "$work/$name.exe" "$song" "$name.flags.h"
  # The small song's player shows the program's own weight: at most 12,800 bytes in all.
  if [ "$name" = small ]; then
    size=$(stat -c %s "$work/$name.exe")
    if [ "$size" -le $small_limit ]; then ok "small: the player takes $size bytes (at most $small_limit)"
    else fail "small: the player takes $size bytes, over $small_limit"; fi
  fi
done
exit $status
