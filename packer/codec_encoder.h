// The tools' side of the codecs: their names on a command line, which of them can be written,
// and the encoders for those (all but TrueSpeech).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/codec.h"

namespace gf {

struct CodecOption {
    Codec codec;
    const char* optionName;  // on a command line: "alaw", "imaadpcm"
    bool hasEncoder;         // the tools can write it (TrueSpeech can only be read)
};

// In module byte order, as kCodecs.
inline constexpr CodecOption kCodecOptions[kCodecCount] = {
    {Codec::alaw, "alaw", true},      {Codec::mulaw, "mulaw", true}, {Codec::msAdpcm, "msadpcm", true},
    {Codec::imaAdpcm, "imaadpcm", true}, {Codec::gsm610, "gsm", true},  {Codec::trueSpeech, "truespeech", false},
};

inline constexpr bool hasEncoder(Codec codec) {
    return isCodec(codec) && kCodecOptions[static_cast<int>(codec)].hasEncoder;
}

struct EncodedChunk {
    std::vector<uint8_t> bytes;  // whole blocks of the codec's stream
    uint32_t decodedBytes = 0;   // what decoding the chunk gives, in bytes (frames padded to a block)
    std::string error;           // set when the codec cannot encode
};

// Encodes 8000 Hz mono 16-bit frames with `codec`; the last block is padded with silence.
EncodedChunk encodeChunk(Codec codec, std::span<const int16_t> frames);

}  // namespace gf
