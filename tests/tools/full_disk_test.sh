#!/usr/bin/env bash
# Every writing tool on a disk that fills and under a file-size limit: it fails with status 1
# and the reason on standard error, and leaves no file behind that looks whole.
#   full_disk_test.sh WRITE_TEST_XM PXM GLIMMERFEN WORK_DIR
# Places: /dev/full (through a link with the extension the tool needs), `ulimit -f 1` (1 KiB),
# and a 64 KiB tmpfs filled to its last 2 KiB (only where this process may mount one).
set -uo pipefail
write_xm=$(realpath "$1") pxm=$(realpath "$2") glimmerfen=$(realpath "$3") work=$(realpath -m "$4")
rm -rf "$work"; mkdir -p "$work"; cd "$work" || exit 1
"$write_xm" small.xm > /dev/null
status=0
fail() { echo "FAIL  $*"; status=1; }
ok() { echo "ok    $*"; }

# What each tool writes, as `NAME|command with OUT for the output file`.
writers=(
  "render WAV|$pxm render small.xm -o OUT.wav --seconds 10"
  "render FLAC|$pxm render small.xm -o OUT.flac --seconds 10"
  "render Ogg|$pxm render small.xm -o OUT.ogg --seconds 10"
  "pack|$pxm pack small.xm -o OUT.pxm"
  "glimmerfen --wav|$glimmerfen --wav OUT.wav --seconds 10"
)

# check PLACE NAME OUT REASON COMMAND...: fails with status 1, names REASON, leaves no OUT file.
check() {
  local place=$1 name=$2 out=$3 reason=$4; shift 4
  "$@" > out.txt 2> err.txt
  local code=$?
  if [ $code -ne 1 ]; then fail "$place, $name: status $code"; cat out.txt err.txt
  elif ! grep -q "$reason" err.txt; then fail "$place, $name: no reason given: $(cat err.txt)"
  elif [ -f "$out" ] && [ ! -L "$out" ]; then fail "$place, $name: left $out ($(stat -c %s "$out") bytes)"
  else ok "$place, $name: $(head -1 err.txt)"; fi
}

for writer in "${writers[@]}"; do
  name=${writer%%|*} line=${writer#*|}
  ext=${line#* OUT}; ext=${ext%% *}
  # /dev/full: every write fails with ENOSPC.
  ln -sf /dev/full "full$ext"
  read -ra argv <<< "${line//OUT/full}"
  check "/dev/full" "$name" "full$ext" "No space left on device" "${argv[@]}"
  [ -c /dev/full ] || fail "/dev/full is gone"
  # A file-size limit: the write past it fails with EFBIG instead of a SIGXFSZ.
  read -ra argv <<< "${line//OUT/limited}"
  check "ulimit -f 1" "$name" "limited$ext" "File too large" bash -c 'ulimit -f 1; exec "$@"' _ "${argv[@]}"
  # A limit just under the whole file: only the last writes (for FLAC and Ogg, the encoder's
  # last blocks on close) fail.
  read -ra argv <<< "${line//OUT/whole}"
  "${argv[@]}" > /dev/null 2>&1 || fail "$name: no whole file to measure"
  blocks=$(( ($(stat -c %s "whole$ext") - 1) / 1024 ))
  read -ra argv <<< "${line//OUT/short}"
  check "ulimit -f $blocks, 1 KiB short" "$name" "short$ext" "File too large" \
    bash -c 'ulimit -f "$0"; exec "$@"' "$blocks" "${argv[@]}"
done

# A small tmpfs that fills during the write.
mkdir -p small_disk
if mount -t tmpfs -o size=64k tmpfs small_disk 2> /dev/null; then
  for writer in "${writers[@]}"; do
    name=${writer%%|*} line=${writer#*|}
    ext=${line#* OUT}; ext=${ext%% *}
    rm -f small_disk/*
    head -c $((62 * 1024)) /dev/zero > small_disk/filler
    read -ra argv <<< "${line//OUT/small_disk/out}"
    check "64 KiB tmpfs" "$name" "small_disk/out$ext" "No space left on device" "${argv[@]}"
  done
  umount small_disk
else
  echo "skip  64 KiB tmpfs: this process may not mount one"
fi
exit $status
