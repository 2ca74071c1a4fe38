// The module image as a player carries it: compressed by the build with UCL's NRV2B, decompressed
// once at start. Layout: the image's size (uint32, little-endian), then the NRV2B stream (8-bit
// bit buffer) with its end mark, which must end exactly where the image does.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gf {

// Bytes before the NRV2B stream: the image's size.
constexpr size_t kCompressedImageHeaderBytes = 4;
// The largest image a stream may declare (a packed module is far smaller; this bounds the block).
constexpr uint32_t kCompressedImageMaxBytes = 16u << 20;

struct DecompressedImage {
    uint8_t* bytes = nullptr;     // a block from allocZeroed, released with freeBlock; null when refused
    size_t size = 0;
    const char* error = nullptr;  // what is wrong, when refused
};

// Decompresses a whole stream. A stream that is short, corrupt, does not fill the declared size
// exactly or has bytes left over is refused; nothing is read or written outside the two blocks.
DecompressedImage decompressImage(const uint8_t* stream, size_t streamSize);

}  // namespace gf
