// The output device and the ring geometry that follows from the output rate.
#pragma once

#include <cstdint>

namespace gf {

extern int32_t sampleRate;
extern float invSampleRate;
extern int32_t chunkFrames;
extern int32_t ringFrames;
inline constexpr int32_t bufferMs = 70;

void openOutput(uint32_t rate);
int32_t closeOutput();

}  // namespace gf
