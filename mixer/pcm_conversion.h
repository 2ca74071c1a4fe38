// Float mix to the device's signed 16-bit samples.
#pragma once

#include <cstdint>

namespace gf {

// Rounds 2 x frames floats half to even and clamps them to 16 bits.
void convertToPcm16(int16_t* dst, const float* src, int32_t frames);

}  // namespace gf
