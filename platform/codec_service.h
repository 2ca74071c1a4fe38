// The audio codec service: whole compressed chunks of 8000 Hz mono audio to 16-bit PCM.
#pragma once

#include <cstdint>

#include "platform/codec.h"

namespace gf {

// Decodes the whole chunk block by block into `output` (outputBytes bytes, whole frames written).
// Block k lands at frame k x samplesPerBlock whatever happens to the blocks before it. A block the
// codec rejects is silence in its place; a trailing partial block is dropped; every frame of the
// output that the codec does not fill is set to 0. Any bytes are safe to pass.
void decodeChunk(Codec codec, const uint8_t* source, uint32_t sourceBytes, int16_t* output,
                 uint32_t outputBytes);

}  // namespace gf
