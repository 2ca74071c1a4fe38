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

// At least the longest NRV2B stream the tools' compressor (UCL's, level 10) writes for an image
// of `size` bytes, with its end mark. UCL's advice of size + size / 8 + 256 does not hold: on
// megabytes of noise it takes 3-byte matches from far back, each dearer than its bytes as
// literals. From the code it writes (UCL 1.03, n2_99.ch): a literal is 9 bits; a match covers at
// least 2 bytes, 3 when its offset is over 0xd00, and costs a flag bit, the offset's high part as
// a prefix code (at most 32 bits for offsets under 16 MiB) and low byte, and 2 bits of length up
// to 3 bytes over the least (longer matches pay less per byte). The worst is a 3-byte match 16
// MiB back, 43 bits: 43/3 bits a byte. The end mark takes 57 bits, the bit buffer rounds up to a
// byte. Two bytes a byte and 64 more cover that, and cost the Windows program nothing.
constexpr size_t compressedStreamMaxBytes(size_t size) { return 2 * size + 64; }

struct DecompressedImage {
    uint8_t* bytes = nullptr;     // a block from allocZeroed, released with freeBlock; null when refused
    size_t size = 0;
    const char* error = nullptr;  // what is wrong, when refused
};

// Decompresses a whole stream. A stream that is short, corrupt, does not fill the declared size
// exactly or has bytes left over is refused; nothing is read or written outside the two blocks.
DecompressedImage decompressImage(const uint8_t* stream, size_t streamSize);

}  // namespace gf
