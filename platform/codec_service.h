// The audio codec service: whole compressed chunks of 8000 Hz mono audio to 16-bit PCM.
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

// Decodes the whole chunk block by block into `output` (outputBytes bytes, whole frames written).
// Block k lands at frame k x samplesPerBlock whatever happens to the blocks before it. A block the
// codec rejects is silence in its place; a trailing partial block is dropped; every frame of the
// output that the codec does not fill is set to 0. Any bytes are safe to pass.
void decodeChunk(Codec codec, const uint8_t* source, uint32_t sourceBytes, int16_t* output,
                 uint32_t outputBytes);

}  // namespace gf
