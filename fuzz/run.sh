#!/usr/bin/env bash
# Builds the checked loader's fuzzer with clang (libFuzzer, ASan + UBSan), writes its seed
# corpus and fuzzes for a bounded time (GF_FUZZ_SECONDS, 60 by default). Fails on any crash.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/fuzz
seconds=${GF_FUZZ_SECONDS:-60}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DGF_FUZZ=ON -DGF_TESTS=OFF -DGF_BENCH=OFF
cmake --build "$build" -j "$(nproc)" --target gf_fuzz_load_song gf_fuzz_seeds

work="$build/fuzz/run"
rm -rf "$work/seeds"
mkdir -p "$work/seeds" "$work/corpus" "$work/artifacts"
"$build/fuzz/gf_fuzz_seeds" "$work/seeds"
# New inputs go to the corpus, which is kept between runs; the seeds are read only.
"$build/fuzz/gf_fuzz_load_song" -max_total_time="$seconds" -max_len=16384 -timeout=10 \
  -artifact_prefix="$work/artifacts/" -print_final_stats=1 "$work/corpus" "$work/seeds"
