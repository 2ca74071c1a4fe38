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

echo "== threaded tests and the end-to-end programs under ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DGF_TSAN=ON -DGF_BENCH=OFF -DGF_WERROR=ON
cmake --build build/tsan -j "$jobs" --target output_tests wave_device_tests glimmerfen_run_test glimmerfen pxm \
  host_demo start_latency library_tests row_watch
export TSAN_OPTIONS="halt_on_error=1 suppressions=$PWD/tests/tsan_suppressions.txt"
build/tsan/tests/output/output_tests
build/tsan/tests/platform/wave_device_tests
build/tsan/tests/shell/glimmerfen_run_test
build/tsan/tests/library/library_tests
bash tests/e2e/run.sh build/tsan --sanitized --seconds 10 --idle-runs 1 --busy-runs 0
unset TSAN_OPTIONS

echo "== fuzzing the loader, the XM reader with the packer, playback, the image decompressor and compressor"
bash fuzz/run.sh

echo "== end to end, through a PulseAudio null sink"
bash tests/e2e/run.sh build/release

echo "== the Windows program (mingw-w64), its tests under Wine"
cmake --preset windows -DGF_WERROR=ON
cmake --build --preset windows -j "$jobs"
ctest --preset windows -j "$jobs"
bash tests/e2e/run_wine.sh build/windows
GF_JOBS=$jobs bash tests/tools/make_player_test.sh build/release/tests/tools/gf_write_test_xm build/release/tools/pxm/pxm \
  build/windows/make_player --windows scripts/wine.sh
# Players built for songs that use different parts of the replayer (two real ones from Debian's game data).
GF_JOBS=$jobs bash tests/tools/song_players_test.sh build/release/tests/tools/gf_write_test_xm build/release/tools/pxm/pxm \
  build/windows/song_players scripts/wine.sh --program build/windows/shell/glimmerfen.exe build/windows/data/glimmerfen.pxm \
  /usr/share/games/pekka-kana-2/data/music/intro.xm /usr/share/games/heroes/mod/endscroll.xm

echo "== the web build (emscripten): its render in Node against pxm render"
cmake --preset web -DGF_WERROR=ON
cmake --build --preset web -j "$jobs"
ctest --preset web -j "$jobs"

echo "== the page in headless Chromium: its worklet offline, and played through a PulseAudio null sink"
# The page's live recording is a benchmark, not a test: `bash tests/web/run_chromium.sh build/web
# build/release --live` plays the page 50 s while recording the sink and reports its dropouts per
# minute; the test command does not run it.
bash tests/web/run_chromium.sh build/web build/release

echo "all tests passed"
