#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests (plain and under ASan+UBSan), the fuzzer
# for a bounded time, and the end-to-end test against a real sound server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

echo "== release build and unit tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGF_SANITIZE=ON -DGF_BENCH=OFF
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== fuzzing the checked module loader"
bash fuzz/run.sh

echo "== end to end, through a PulseAudio null sink"
bash tests/e2e/run.sh build/release

echo "== the Windows program (mingw-w64), its tests under Wine"
cmake --preset windows
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
bash tests/e2e/run_wine.sh build/windows

echo "all tests passed"
