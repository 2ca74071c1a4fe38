#!/usr/bin/env bash
# Builds libavcodec for the web from Debian's own ffmpeg source of the version installed here
# (the one the native build links), with only the six decoders the song's codecs use and the
# encoders the packer needs to pack an XM in the page (GSM's encoder is libgsm's: not built).
# Run by the web build; done once: a second run with the same version finds the libraries.
#
#   cmake/web_libavcodec.sh WORK_DIR PREFIX
#
# WORK_DIR holds the downloaded source and its build; PREFIX gets lib/ and include/, and the
# licence and a note of the source for the page to offer (COPYING.LGPLv2.1, SOURCE.txt).
set -euo pipefail
work=$(realpath -m "$1")
prefix=$(realpath -m "$2")

version=$(dpkg-query -W -f='${Version}' libavcodec-dev 2>/dev/null) ||
  { echo "web libavcodec: libavcodec-dev is not installed (bash scripts/setup.sh)" >&2; exit 1; }
upstream=${version#*:}          # no epoch in file names
upstream=${upstream%-*}         # no Debian revision
dsc=ffmpeg_${version#*:}.dsc
src=ffmpeg-$upstream
decoders=pcm_alaw,pcm_mulaw,adpcm_ima_wav,adpcm_ms,gsm_ms,truespeech
encoders=pcm_alaw,pcm_mulaw,adpcm_ima_wav,adpcm_ms
# A build with other codecs is stale: the stamp names them too.
built="$version decoders=$decoders encoders=$encoders"

write_notices() {
  cp "$work/$src/COPYING.LGPLv2.1" "$prefix/COPYING.LGPLv2.1"
  {
    echo "glimmerfen.wasm carries libavcodec and libavutil of FFmpeg $upstream, under the GNU Lesser"
    echo "General Public License, version 2.1 or later (libavcodec-LICENSE.txt), built from Debian's"
    echo "source package ffmpeg $version as it comes (with Debian's patches), for wasm with only"
    echo "these decoders: $decoders; and these encoders: $encoders."
    echo "The source package (apt-get source ffmpeg=$version), SHA-256:"
    sed 's/^/  /' "$work/sha256.txt"
  } > "$prefix/SOURCE.txt"
}

stamp=$prefix/version
if [[ -f $prefix/lib/libavcodec.a && -f $stamp && $(<"$stamp") == "$built" ]]; then
  [[ -f $prefix/SOURCE.txt ]] || write_notices
  # Newer than this script, so that the build takes them as made.
  touch "$prefix"/lib/libavcodec.a "$prefix"/lib/libavutil.a
  exit 0
fi

mkdir -p "$work"
cd "$work"
if [[ ! -f $dsc ]]; then
  echo "web libavcodec: fetching Debian's ffmpeg source $version"
  apt-get source --download-only -qq "ffmpeg=$version" ||
    { echo "web libavcodec: no source of ffmpeg $version (a deb-src entry: bash scripts/setup.sh test)" >&2; exit 1; }
fi

# The .dsc names the package version and the checksums of its files; apt checked the .dsc
# against the signed index, here each file is checked against the .dsc.
dsc_version=$(sed -n 's/^Version: //p' "$dsc")
[[ $dsc_version == "$version" ]] ||
  { echo "web libavcodec: $dsc is version $dsc_version, libavcodec-dev is $version" >&2; exit 1; }
awk '/^Checksums-Sha256:/ {on = 1; next} /^[^ ]/ {on = 0} on && NF == 3 {print $1 "  " $3}' "$dsc" > sha256.txt
[[ -s sha256.txt ]] || { echo "web libavcodec: $dsc has no SHA-256 checksums" >&2; exit 1; }
sha256sum --quiet -c sha256.txt ||
  { echo "web libavcodec: a file of $dsc does not match its checksum" >&2; exit 1; }

rm -rf "$src" build
dpkg-source --no-check -x "$dsc" "$src" > /dev/null

# Plain C for wasm: no assembly, no threads, nothing found on the host, only these codecs.
mkdir build
cd build
emconfigure "../$src/configure" --prefix="$prefix" \
  --target-os=none --arch=x86_32 --enable-cross-compile \
  --cc=emcc --cxx=em++ --ar=emar --ranlib=emranlib --nm=emnm --pkg-config=false \
  --disable-asm --disable-inline-asm --disable-x86asm --disable-runtime-cpudetect \
  --disable-autodetect --disable-pthreads --disable-network --disable-debug --disable-stripping \
  --disable-programs --disable-doc --disable-everything \
  --disable-avdevice --disable-avformat --disable-avfilter --disable-swresample --disable-swscale --disable-postproc \
  --enable-decoder="$decoders" --enable-encoder="$encoders" \
  --extra-cflags="-O2 -ffp-contract=off" > configure.log ||
  { tail -20 configure.log >&2; echo "web libavcodec: configure failed (build/.../configure.log)" >&2; exit 1; }
emmake make -j"$(nproc)" > make.log 2>&1 ||
  { tail -20 make.log >&2; echo "web libavcodec: build failed" >&2; exit 1; }
make install > /dev/null
write_notices
echo "$built" > "$stamp"
