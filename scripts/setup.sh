#!/usr/bin/env bash
# Installs the Debian packages the project needs, where they are missing. Run as root.
#
#   bash scripts/setup.sh         what building and running the program needs
#   bash scripts/setup.sh test    that and the test stack (scripts/test.sh), the web build's too
#   bash scripts/setup.sh web     that and what the web build needs (docs/web.md)
set -euo pipefail

# Building and running: the build tools and the libraries the program and its tools use.
build_packages=(
  cmake ninja-build g++ pkg-config
  libavcodec-dev libavutil-dev libsdl2-dev libpulse-dev libsndfile1-dev libncurses-dev
  # dpkg-source unpacks Debian's UCL source, which the build fetches (cmake/ucl_source.sh).
  dpkg-dev
  # liblzma packs the Windows program (tools/exe_pack).
  liblzma-dev
)
# Testing: GoogleTest and Benchmark; clang with its fuzzer runtime (both from the distribution's
# default LLVM, so their versions match); PulseAudio, sox and Python for the end-to-end test.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-dev
  pulseaudio pulseaudio-utils sox python3
  # A real terminal for pxm play's full-screen view.
  tmux
  # ALSA's PulseAudio plugin: Wine plays into the test's sound server through its ALSA driver.
  libasound2-plugins
  # The Windows program: the cross compiler (its GoogleTest is built from the googletest
  # sources) and Wine to run it and its tests.
  g++-mingw-w64-x86-64-posix googletest wine64 procps
  # An independent PE parser for the packed Windows program's check.
  python3-pefile
  # Real XMs for the players built for one song (tests/tools/song_players_test.sh): plain data.
  pekka-kana-2-data heroes-sound-tracks
  # The page's tests, in headless Chromium.
  chromium
)
# The web build: emscripten, and Debian's ffmpeg source of the installed libavcodec, from which
# it builds the decoders for wasm (apt-get source wants dpkg-dev, and the deb-src entry below).
web_packages=(emscripten nodejs dpkg-dev xz-utils)

case ${1:-run} in
  run) packages=("${build_packages[@]}") ;;
  test) packages=("${build_packages[@]}" "${test_packages[@]}" "${web_packages[@]}") ;;
  web) packages=("${build_packages[@]}" "${web_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh [run|test|web]" >&2; exit 2 ;;
esac

# Debian's source packages: the build fetches UCL's (the song image's compression) with apt-get
# source, which needs a deb-src entry beside the binary ones.
deb_src=/etc/apt/sources.list.d/glimmerfen-deb-src.sources
if ! grep -qs '^Types:.*deb-src\|^deb-src ' /etc/apt/sources.list /etc/apt/sources.list.d/*; then
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    sed 's/^Types: *deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources > "$deb_src"
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > "${deb_src%.sources}.list"
  fi
  apt-get update -qq
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The web build builds the decoders from the source of the installed libavcodec: that version
# must be in the source lists (the deb-src entry above).
if [[ ${1:-run} != run ]]; then
  version=$(dpkg-query -W -f='${Version}' libavcodec-dev)
  # grep reads to the end: with pipefail, an early exit would fail the pipe by SIGPIPE.
  if ! apt-cache showsrc ffmpeg 2>/dev/null | grep -x "Version: $version" > /dev/null; then
    echo "setup: Debian's ffmpeg source $version is not in the package lists" >&2
    exit 1
  fi
fi
