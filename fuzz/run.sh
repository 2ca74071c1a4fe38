#!/usr/bin/env bash
# Builds the fuzzers with clang (libFuzzer, ASan + UBSan) and fuzzes each target for a bounded
# time, starting from the seed corpus kept in fuzz/seeds. Fails on any crash.
#
#   bash fuzz/run.sh [SECONDS [TARGET...]]
#
# SECONDS is the time per target (default GF_FUZZ_SECONDS, else 60); a longer campaign just gives
# more. TARGETs are load_song (the checked loader), xm_pack (the XM reader and the packer) and
# play_song (a few seconds of playback of what the loader accepts), compressed_image (the song
# image's decompressor, then the checked loader) and image_compress (the tools' compressor on
# images of up to 1 MiB made from the input, each up to about 10 s), all by default. Inputs that find new paths go to
# build/fuzz/corpus/TARGET and are kept between runs; fuzz/seeds is only read (gf_fuzz_seeds writes
# it afresh; compressed_image's seeds are streams the build made).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz
seconds=${1:-${GF_FUZZ_SECONDS:-60}}
if [[ ! $seconds =~ ^[0-9]+$ ]] || ((seconds < 1)); then
  echo "usage: fuzz/run.sh [SECONDS [TARGET...]]  (SECONDS a whole number from 1)" >&2
  exit 2
fi
shift $(($# > 0 ? 1 : 0))
targets=("$@")
((${#targets[@]})) || targets=(load_song xm_pack play_song compressed_image image_compress)

builds=()
for t in "${targets[@]}"; do
  case $t in
    load_song | xm_pack | play_song | compressed_image | image_compress) builds+=("gf_fuzz_$t") ;;
    *) echo "fuzz/run.sh: unknown target '$t' (load_song, xm_pack, play_song, compressed_image, image_compress)" >&2
      exit 2 ;;
  esac
done

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGF_FUZZ=ON -DGF_TESTS=OFF -DGF_BENCH=OFF -DGF_WERROR=ON
cmake --build "$build" -j "$(nproc)" --target "${builds[@]}"

for t in "${targets[@]}"; do
  case $t in
    load_song | play_song | compressed_image) max_len=16384 timeout=10 ;;
    xm_pack) max_len=32768 timeout=10 ;;
    # A small input makes up to a megabyte; level 10 on it takes up to about 10 s.
    image_compress) max_len=4096 timeout=120 ;;
  esac
  # Playback starts from the loader's seeds: modules it accepts.
  seeds="fuzz/seeds/${t/play_song/load_song}"
  corpus="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$corpus" "$artifacts"
  echo "== fuzzing $t for $seconds s"
  "$build/fuzz/gf_fuzz_$t" -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" -rss_limit_mb=2048 \
    -artifact_prefix="$artifacts/" -print_final_stats=1 "$corpus" "$seeds"
done
