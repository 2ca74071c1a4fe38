// The packed module image the program carries, compressed (song/compressed_image.h), or where
// GF_EMBEDDED_SONG_RAW is defined (the Windows program, which is packed whole) the image itself.
// The build refuses an image that fails the module check (checkModule), so once decompressed
// loadSong may read it directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gf {

extern const uint8_t embeddedSongStream[];
extern const size_t embeddedSongStreamSize;

// For the tools and tests: the image decompressed; empty if the stream were refused.
std::vector<uint8_t> embeddedSongImage();

}  // namespace gf
