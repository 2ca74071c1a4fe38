// The output device and the ring geometry that follows from the output rate.
#pragma once

#include <cstdint>

#include "platform/wave_device.h"

namespace gf {

// The rate the program plays at, in frames a second.
inline constexpr int32_t kOutputRate = 44100;

extern WaveDevice* waveOut;  // null until a device has been opened, and after it was closed
extern int32_t sampleRate;
extern float invSampleRate;
extern int32_t chunkFrames;
extern int32_t ringFrames;
inline constexpr int32_t bufferMs = 70;

// The ring geometry for `rate`, and the voices reset (openOutput in output/output_session.h
// opens the device as well).
void setOutputGeometry(uint32_t rate);

}  // namespace gf
