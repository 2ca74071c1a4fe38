#!/bin/bash
# Installs the library from a build into a scratch prefix and builds a small C11 host against
# it by pkg-config and by find_package, and against the static archive, then runs each.
#   tests/library/install_test.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: install_test.sh BUILD_DIR}
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

cmake --install "$build" --prefix "$prefix" --component Unspecified >/dev/null
test -f "$prefix/include/glimmerfen.h"
test -f "$prefix/lib/pkgconfig/glimmerfen.pc"
test -f "$prefix/lib/cmake/glimmerfen/glimmerfenConfig.cmake"

# The shared library exports the gf_ calls and nothing else.
others=$(nm -D --defined-only "$prefix/lib/libglimmerfen.so" | awk '{print $3}' | grep -v '^gf_' || true)
if [ -n "$others" ]; then
    echo "install_test: the shared library exports more than gf_ calls:" >&2
    echo "$others" | head >&2
    exit 1
fi

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
export SDL_AUDIODRIVER=no-audio-in-unit-tests
# pkg-config, shared.
cc -std=c11 -Wall -Wextra -Wpedantic -Werror -o "$scratch/host_pc" "$here/installed_host/host.c" \
    $(pkg-config --cflags --libs glimmerfen) -Wl,-rpath,"$prefix/lib"
"$scratch/host_pc"
# The static archive, with the shared libraries it needs (not their own static closures, which
# the system need not have).
cc -std=c11 -Wall -Wextra -Wpedantic -Werror -o "$scratch/host_static" "$here/installed_host/host.c" \
    $(pkg-config --cflags glimmerfen) "$prefix/lib/libglimmerfen.a" \
    $(pkg-config --libs libavcodec libavutil sdl2 libpulse) -lstdc++ -lpthread -lm
"$scratch/host_static"
# find_package.
cmake -S "$here/installed_host" -B "$scratch/cmake_build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_BUILD_RPATH="$prefix/lib" >/dev/null
cmake --build "$scratch/cmake_build" >/dev/null
"$scratch/cmake_build/host"
echo "install_test: pkg-config (shared and static) and find_package hosts ran"
