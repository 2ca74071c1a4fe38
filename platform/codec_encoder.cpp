#include "platform/codec_encoder.h"

namespace gf {

// Placeholder until the encoders land.
EncodedChunk encodeChunk(int codecIndex, std::span<const int16_t> frames) {
    EncodedChunk chunk;
    (void)codecIndex;
    chunk.bytes.assign(frames.size(), 0xD5);  // A-law silence
    chunk.decodedBytes = static_cast<uint32_t>(frames.size() * 2);
    return chunk;
}

}  // namespace gf
