// Each codec's stream as the system's conversion service describes it: the format tag, block
// geometry and extra bytes that ACM and libavcodec are given to open a decoder.
#pragma once

#include <cstdint>

#include "platform/codec.h"

namespace gf {

// A codec's stream as the system's conversion service describes it (a WAVEFORMATEX, in effect).
// blockAlign and samplesPerBlock are the codec's block geometry from kCodecs.
struct SourceFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSecond;
    uint32_t averageBytesPerSecond;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
    const uint8_t* extra;  // extraSize bytes of little-endian words
    uint32_t samplesPerBlock;
};

// The format of `codec`; a byte that names no codec gives an all-zero format.
const SourceFormat& sourceFormat(Codec codec);

}  // namespace gf
