#!/usr/bin/env bash
# A player made by scripts/make-player.sh from a small XM and a two-line banner:
#   make_player_test.sh WRITE_TEST_XM PXM WORK_DIR [--windows WINE]
# On a pipe it writes exactly that banner and an Escape byte ends it with status 0; its --wav
# output is the same file as pxm render of the same module for the same length. With --windows
# the player is the Windows program, run under WINE (a prefix of the work folder's own).
# Banner files that are not plain text are refused with a message naming the line.
set -euo pipefail
write_xm=$(realpath "$1") pxm=$(realpath "$2") work=$(realpath -m "$3")
wine=""
if [ "${4:-}" = "--windows" ]; then wine=$5; fi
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
  out=$work/small-player.exe
  export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all WINEDLLOVERRIDES=winepulse.drv,winealsa.drv=d
  run=("$wine" "$out")
  "$wine" wineboot --init > /dev/null 2>&1
else
  out=$work/small-player
  run=("$out")
fi
GF_JOBS=${GF_JOBS:-2} bash "$source_dir/scripts/make-player.sh" small.xm --banner banner.txt -o "$out" \
  --build-dir "$work/build"

# A Windows player of a small song weighs no more than the program with its own song. The goal
# is an exe-music entry's 32,768 bytes; until the program gets there (docs/windows-program.md)
# the check holds it to the size it has reached, as the Windows build's own size test does.
if [ -n "$wine" ]; then
  size=$(stat -c %s "$out")
  limit=38400
  if [ "$size" -le "$limit" ]; then ok "the player is $size bytes, within $limit (goal 32768)"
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
exit $status
