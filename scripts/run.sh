#!/usr/bin/env bash
# Sets up, builds and runs glimmerfen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# Only the program: no tests or benchmarks, whose libraries setup installs for the test command.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGF_TESTS=OFF -DGF_BENCH=OFF >/dev/null
cmake --build build/release --target glimmerfen
exec build/release/shell/glimmerfen
