#!/usr/bin/env bash
# Sets up, builds and runs glimmerfen.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release --target glimmerfen
exec build/release/shell/glimmerfen
