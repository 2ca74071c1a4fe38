// Decodes one compressed sample chunk to 16-bit PCM and conditions it (gain, loop cross-fade).
#pragma once

#include <cstdint>

#include "platform/codec.h"

namespace gf {

struct SampleDecodeRequest {
    uint32_t loopStart;         // in
    uint32_t loopEnd;           // in; may be lowered to frameCount
    int32_t loopBits;           // in: type byte AND 3
    uint32_t frameCount;        // out
    int16_t* output;            // out: from allocSampleFrames, owned by the caller afterwards
    const uint8_t* source;      // in
    uint32_t decodedBytes;      // in
    uint32_t sourceBytes;       // in
    Codec codec;                // in: any byte; one naming no codec decodes to silence
    uint32_t crossfadePercent;  // in; above 100 lowered to 100
    uint32_t gain;              // in: 0..255
};

// False when memory ran out: `output` is then null, or holds frames without their cross-fade, and
// is the caller's to release either way.
bool decodeSample(SampleDecodeRequest& request);

}  // namespace gf
