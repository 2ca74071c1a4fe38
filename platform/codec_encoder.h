// Encoders for the codecs that have one (all but TrueSpeech), for the tools and tests.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/codec.h"

namespace gf {

struct EncodedChunk {
    std::vector<uint8_t> bytes;  // whole blocks of the codec's stream
    uint32_t decodedBytes = 0;   // what decoding the chunk gives, in bytes (frames padded to a block)
    std::string error;           // set when the codec cannot encode
};

// Encodes 8000 Hz mono 16-bit frames with `codec`; the last block is padded with silence.
EncodedChunk encodeChunk(Codec codec, std::span<const int16_t> frames);

}  // namespace gf
