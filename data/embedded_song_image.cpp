/*
 * Copies the embedded song into a vector the caller owns, decompressing it first unless the build
 * embeds it raw.
 */
#include "data/embedded_song.h"
#include "song/compressed_image.h"
#include "song/memory.h"

namespace gf {

std::vector<uint8_t> embeddedSongImage() {
#ifdef GF_EMBEDDED_SONG_RAW
    return std::vector<uint8_t>(embeddedSongStream, embeddedSongStream + embeddedSongStreamSize);
#else
    const DecompressedImage image = decompressImage(embeddedSongStream, embeddedSongStreamSize);
    // A refused stream leaves null and size 0, an empty range.
    std::vector<uint8_t> bytes(image.bytes, image.bytes + image.size);
    freeBlock(image.bytes);
    return bytes;
#endif
}

}  // namespace gf
