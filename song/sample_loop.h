// Loop normalisation and guard frames of a decoded sample.
#pragma once

#include <cstdint>

#include "song/song.h"

namespace gf {

// Turns the module's type byte into loopType and fixes the loop fields, then writes the guard
// frame after the loop (so the mixer can interpolate across the loop end without a test) and
// the copy of frame 0 before the data. Expects `length` in frames, `loopStart` and `loopLength`
// as loop start and loop length, and `data` from allocSampleFrames (or null).
void normaliseSampleLoop(Sample& sample, uint8_t typeByte);

}  // namespace gf
