#!/usr/bin/env bash
# A player made by scripts/make-player.sh from a small XM and a two-line banner:
#   make_player_test.sh WRITE_TEST_XM PXM WORK_DIR [--windows WINE]   (WINE: scripts/wine.sh)
# On a pipe it writes exactly that banner and an Escape byte ends it with status 0; its --wav
# output is the same file as pxm render of the same module for the same length. With --windows
# the player is the Windows program, run under WINE (a prefix of the work folder's own).
# Banner files that are not plain text are refused with a message naming the line. File names
# are data: hostile names (backtick, $, quotes, ;, spaces, a line break, bytes that are not
# UTF-8) for the song, the banner and the output make the same program, and run nothing. An
# output that would replace an input or a folder is refused, and so are unclear arguments.
# --fit: a player within the budget is written; one that cannot be made to fit leaves nothing at
# -o, says the user's budget and what the smallest player weighs, and a log keeps every round.
set -euo pipefail
write_xm=$(realpath "$1") pxm=$(realpath "$2") work=$(realpath -m "$3")
wine=""
if [ "${4:-}" = "--windows" ]; then wine=$(realpath "$5"); fi
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
mkdir -p "$work"
cd "$work"
status=0
fail() { echo "FAIL  $*"; status=1; }
ok() { echo "ok    $*"; }

"$write_xm" small.xm
# The second line has what a format string or a C++ string would act on; the last has no break.
printf 'Tiny test song by the glimmerfen tests\nit says "%%s %%n \\x41" 100%% ?\n' > banner.txt
printf 'Tiny test song by the glimmerfen tests\nit says "%%s %%n \\x41" 100%% ?' > expected_banner.txt

if [ -n "$wine" ]; then
  out=$work/small_player.exe
  export WINEPREFIX=$work/wine-prefix
  run=("$wine" "$out")
  "$wine" wineboot --init > /dev/null 2>&1
else
  out=$work/small_player
  run=("$out")
fi
GF_JOBS=${GF_JOBS:-2} bash "$source_dir/scripts/make-player.sh" small.xm --banner banner.txt -o "$out" \
  --build-dir "$work/build"

# A Windows player of a small song fits an exe-music entry's 32,768 bytes.
if [ -n "$wine" ]; then
  size=$(stat -c %s "$out")
  limit=32768
  if [ "$size" -le "$limit" ]; then ok "the player is $size bytes, within $limit"
  else fail "the player is $size bytes, over $limit"; fi
fi

# Banner and Escape on a pipe.
set +e
printf '\033' | timeout 60 "${run[@]}" > banner_out.txt 2> stderr.txt
code=$?
set -e
if [ $code -eq 0 ]; then ok "Escape on a pipe: status 0"; else fail "Escape on a pipe: status $code"; cat stderr.txt; fi
if cmp -s banner_out.txt expected_banner.txt; then ok "the banner byte for byte"
else fail "the banner differs"; od -c banner_out.txt | head -20; fi

# The song: the player's WAV output against the offline render of the same XM.
"${run[@]}" --wav player.wav --seconds 3
"$pxm" render small.xm -o render.wav --seconds 3
if cmp -s player.wav render.wav && [ "$(stat -c %s player.wav)" -gt 1000 ]; then
  ok "--wav equals pxm render ($(stat -c %s player.wav) bytes)"
else fail "--wav differs from pxm render"; cmp player.wav render.wav | head -3; fi

# Hostile names for the song, the banner and the output's folder. The output file keeps the
# first player's name, so all are built in that player's build folder (made already), and the
# program made must be the same file. A name that a shell would run creates ran_*.
ext=""; [ -z "$wine" ] || ext=.exe
hostile=('`touch ran_backtick`' '$(touch ran_dollar)' '$HOME' ';touch ran_semicolon;' "'" '"' ' a b ' $'\n' $'\xff\xfe')
for i in "${!hostile[@]}"; do
  h=${hostile[$i]}
  dir="names/$i$h"
  mkdir -p "$dir"
  cp small.xm "$dir/song$h.xm"
  cp banner.txt "$dir/banner$h.txt"
  if GF_JOBS=${GF_JOBS:-2} bash "$source_dir/scripts/make-player.sh" "$dir/song$h.xm" --banner "$dir/banner$h.txt" \
      -o "$dir/small_player$ext" --build-dir "$work/build" > hostile_out.txt 2>&1 &&
      cmp -s "$out" "$dir/small_player$ext"; then
    ok "hostile name $(printf '%q' "$h"): the same program"
  else fail "hostile name $(printf '%q' "$h")"; cat hostile_out.txt; fi
done
if compgen -G "ran_*" > /dev/null || compgen -G "names/*/ran_*" > /dev/null; then fail "a name was run: $(ls ran_* names/*/ran_* 2>/dev/null)"; fi

# Refusals before anything is built: status, and what the message must say.
mkdir -p a_folder
mkfifo a_fifo 2>/dev/null || true
cp banner.txt banner_copy.txt
ln -f banner_copy.txt banner_link.txt
cp small.xm song_copy.xm
refusals=(
  "1|that is the input file|small.xm --banner banner_copy.txt -o small.xm"
  "1|that is the input file|small.xm --banner banner_copy.txt -o banner_copy.txt"
  "1|that is the input file|small.xm --banner banner_copy.txt -o banner_link.txt"
  "1|that is the input file|song_copy.xm --banner banner.txt -o ./song_copy.xm"
  "1|a directory; give the program's file name|small.xm --banner banner.txt -o a_folder"
  "1|a_folder: a directory, not a file|small.xm --banner a_folder -o x"
  "1|a_fifo: not a regular file|small.xm --banner a_fifo -o x"
  "1|nothing.xm: no such file|nothing.xm --banner banner.txt -o x"
  "2|unknown option '--bannr'|small.xm --bannr banner.txt -o x"
  "2|-o given twice|small.xm --banner banner.txt -o x -o y"
  "2|--banner needs a value|small.xm --banner"
)
for refusal in "${refusals[@]}"; do
  IFS='|' read -r want says args <<< "$refusal"
  read -ra argv <<< "$args"
  set +e
  bash "$source_dir/scripts/make-player.sh" --build-dir "$work/build-refused" "${argv[@]}" > refused_out.txt 2>&1
  code=$?
  set -e
  if [ $code -eq "$want" ] && grep -qF -- "$says" refused_out.txt; then ok "refused: $args: $(head -1 refused_out.txt)"
  else fail "$args: status $code, $(cat refused_out.txt)"; fi
done
cmp -s small.xm song_copy.xm && cmp -s banner.txt banner_copy.txt || fail "an input was changed"
[ ! -e "$work/build-refused" ] || fail "a refused player started a build"

# A module that fails the check is named as the user gave it, not as the build's copy.
if [ -z "$wine" ]; then
  head -c 300 small.xm > broken.xm
  printf 'not a module' > broken.pxm
  "$write_xm" --amiga amiga.xm
  for broken in broken.xm broken.pxm amiga.xm; do
    set +e
    bash "$source_dir/scripts/make-player.sh" $broken --banner banner.txt -o small_player --build-dir "$work/build" \
      > broken_out.txt 2>&1
    code=$?
    set -e
    # The Amiga table needs --linear: the advice says so.
    if [ $code -ne 0 ] && grep -q ": $broken" broken_out.txt && ! grep -q "input/song" broken_out.txt &&
        { [ $broken != amiga.xm ] || grep -q "make-player: give --linear to pack it so" broken_out.txt; }; then
      ok "$broken refused under its own name: $(grep -m1 ": $broken" broken_out.txt)"
    else fail "$broken: status $code"; cat broken_out.txt; fi
  done
  # With --linear it is made, its --wav what pxm render gives of the same XM packed so.
  if bash "$source_dir/scripts/make-player.sh" amiga.xm --linear --banner banner.txt -o amiga_player \
      --build-dir "$work/build" > amiga_out.txt 2>&1 && ./amiga_player --wav amiga_player.wav --seconds 2 &&
      "$pxm" pack amiga.xm -o amiga.pxm --linear > /dev/null && "$pxm" render amiga.pxm -o amiga_render.wav --seconds 2 &&
      cmp -s amiga_player.wav amiga_render.wav; then
    ok "amiga.xm --linear: made, its --wav equals pxm render of it packed with --linear"
  else fail "amiga.xm --linear"; tail -5 amiga_out.txt; fi
fi

# A banner with a control character, and one too long, are refused before anything is built.
if [ -z "$wine" ]; then
  printf 'line one\nbell \007 here\n' > bad_banner.txt
  head -c 5000 /dev/zero | tr '\0' 'a' > long_banner.txt
  for bad in bad_banner.txt long_banner.txt; do
    if bash "$source_dir/scripts/make-player.sh" small.xm --banner $bad -o bad-player --build-dir "$work/build-bad" \
        > bad_out.txt 2>&1; then
      fail "$bad: accepted"
    # CMake wraps its messages to the terminal width, so the path may be split over lines.
    elif tr -s ' \n' '  ' < bad_out.txt | grep -q "banner: .*$bad.*\(control character 0x07\|5000 bytes\)"; then
      ok "$bad refused: $(tr -s ' \n' '  ' < bad_out.txt | grep -o "banner: [^C]*" | head -1)"
    else fail "$bad: refused without saying why"; cat bad_out.txt; fi
  done
fi
# --fit. With the unfitted player's size as the budget it fits in one round. A budget under the
# song's smallest choice is refused: the refusal names that budget and the weight of the player
# made with the smallest song, the build's program, and the run's log (a file) holds every round.
# So is a budget one byte under that weight, which the code alone would meet: the song is packed
# with the code, so what it takes inside the program is not known before the program is made.
fit_dir=$work/fit
rm -rf "$fit_dir"
mkdir -p "$fit_dir"
fit_out=$fit_dir/$(basename "$out")
program=$work/build/player-small_player$([ -z "$wine" ] || echo -windows)/shell/glimmerfen$ext
budget=$(stat -c %s "$out")
if GF_JOBS=${GF_JOBS:-2} bash "$source_dir/scripts/make-player.sh" small.xm --banner banner.txt -o "$fit_out" \
    --build-dir "$work/build" --fit "$budget" > fit_log.txt 2>&1 && [ "$(stat -c %s "$fit_out")" -le "$budget" ]; then
  ok "--fit $budget: written, $(stat -c %s "$fit_out") bytes"
else fail "--fit $budget"; cat fit_log.txt; fi
taken=$(sed -n 's/^fit: \([0-9]*\) of .*/\1/p' fit_log.txt)
smallest=$(sed -n 's/^fit: .*(the smallest choice \([0-9]*\),.*/\1/p' fit_log.txt)
rm -f "$fit_out"
if [ -z "$taken" ] || [ -z "$smallest" ] || [ "$smallest" -ge "$taken" ]; then
  fail "--fit: the song has no smaller choice to test with (took ${taken:-?}, smallest ${smallest:-?})"
else
  budgets=(100)
  for ((next = 0; next < ${#budgets[@]}; ++next)); do
    budget=${budgets[next]}
    set +e
    GF_JOBS=${GF_JOBS:-2} bash "$source_dir/scripts/make-player.sh" small.xm --banner banner.txt -o "$fit_out" \
      --build-dir "$work/build" --fit "$budget" > fit_log.txt 2>&1
    code=$?
    set -e
    least=$(stat -c %s "$program")
    says="cannot fit $budget bytes: the smallest player it makes takes $least bytes"
    if [ $code -eq 1 ] && [ "$least" -gt "$budget" ] && grep -qF "$says" fit_log.txt; then
      ok "--fit $budget refused: $(grep -F "$says" fit_log.txt)"
    else fail "--fit $budget: status $code, no '$says'"; tail -5 fit_log.txt; fi
    [ "$budget" -ne 100 ] || budgets+=($((least - 1)))
    if [ -z "$(ls -A "$fit_dir")" ]; then ok "--fit $budget: nothing at -o"
    else fail "--fit $budget left $(ls -A "$fit_dir")"; fi
    # Each round ends in the packer's listing or its refusal.
    rounds=$(grep -c "^make-player: --fit $budget, round" fit_log.txt || true)
    ends=$(grep -c "^fit: \|no choice fits in" fit_log.txt || true)
    if [ "$rounds" -ge 2 ] && [ "$ends" -eq "$rounds" ]; then ok "--fit $budget: the log keeps all $rounds rounds"
    else fail "--fit $budget: the log has $rounds rounds and $ends packer listings"; cat fit_log.txt; fi
  done
fi
exit $status
