// A plain one-frame-at-a-time mixer with the same arithmetic as mixVoices, kept as the yardstick
// for the optimised one: literal loop wraps and reflections, no unrolling, no vector code. The
// property test checks the mixer against it bit for bit; the mixer benchmark times both.
#pragma once

#include <cstdint>

#include "mixer/voice.h"

namespace gf::test {

// Mixes voices[0..count) into the pairs at `out`, voice by voice, with the given ramp settings.
void referenceMix(Voice* voices, int count, float* out, int32_t frames, int32_t rampFrames, float invRamp);

}  // namespace gf::test
