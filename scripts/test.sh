#!/usr/bin/env bash
# Sets up, builds and runs every test: unit tests (plain and under ASan+UBSan), the fuzzers
# for a bounded time, and the end-to-end test against a real sound server. Warnings are errors
# here (GF_WERROR), not in a user's own build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
jobs=$(nproc)

echo "== release build and unit tests"
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGF_TESTS=ON -DGF_BENCH=ON -DGF_WERROR=ON
cmake --build build/release -j "$jobs"
ctest --test-dir build/release --output-on-failure -j "$jobs"

echo "== unit tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGF_SANITIZE=ON -DGF_BENCH=OFF -DGF_WERROR=ON
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== fuzzing the checked module loader, and the XM reader with the packer"
bash fuzz/run.sh

echo "== end to end, through a PulseAudio null sink"
bash tests/e2e/run.sh build/release

echo "all tests passed"
