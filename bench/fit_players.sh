#!/usr/bin/env bash
# A measurement, not a test: Windows players made with make-player.sh SONG.xm --fit BUDGET for
# real XMs, one after another in one build folder: for each, the program's size, whether it fits,
# the rounds it took, the budget its song got in the last round, and the song-wide SNR of --fit at
# that budget (gf_fit_compare: a render of the fitted module against the XM's own).
#   bench/fit_players.sh FIT_COMPARE WORK_DIR BUDGET SONG.xm[:linear] ...
set -euo pipefail
compare=$(realpath "$1") work=$(realpath -m "$2") budget=$3
shift 3
source_dir=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$work"
printf 'A player of one song\n' > "$work/banner.txt"
printf '| song | program | fits | rounds | song budget | song-wide SNR |\n|---|---:|---|---:|---:|---:|\n'
for entry in "$@"; do
  song=${entry%:linear} linear=()
  [ "$song" = "$entry" ] || linear=(--linear)
  name=$(basename "$song" .xm)
  log=$work/$name.log
  rm -f "$work/player.exe"
  if bash "$source_dir/scripts/make-player.sh" "$song" "${linear[@]}" --banner "$work/banner.txt" -o "$work/player.exe" \
      --build-dir "$work/build" --fit "$budget" > "$log" 2>&1; then
    size=$(stat -c %s "$work/player.exe") fits=yes
    song_budget=$(sed -n 's/^make-player: --fit [0-9]*, round [0-9]*: the song may take \([0-9]*\) bytes$/\1/p' "$log" | tail -n 1)
    snr=$("$compare" "$song" "${linear[@]}" "$song_budget" 2>/dev/null | sed -n 's/.*--fit[^0-9-]*\(-\{0,1\}[0-9.]* dB\).*/\1/p' | head -n 1)
  else
    size=$(sed -n 's/.*the smallest player it makes takes \([0-9]*\) bytes.*/\1/p' "$log" | tail -n 1) fits=no song_budget="" snr=""
  fi
  rounds=$(grep -c '^make-player: --fit .*, round' "$log" || true)
  printf '| %s | %s | %s | %s | %s | %s |\n' "$name" "${size:-?}" "$fits" "$rounds" "${song_budget:--}" "${snr:--}"
done
