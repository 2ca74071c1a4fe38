// A sample stored at a half, a quarter or an eighth of its rate with its pitch kept, and cut to what play
// can reach.
#pragma once

#include <cstdint>
#include <vector>

#include "packer/xm_module.h"

namespace gf::tools {

// Whether `sample` can be stored at 1/divisor of its rate with every loop the same length in
// time: the relative note must have room to go down. A forward loop that does not divide is
// stored going round several times, until it does; a ping-pong loop whose start or length does
// not divide is stored as a forward loop of its way there and back (then round as often).
bool rateChangeKeepsLoop(const packer::XmSample& sample, uint32_t divisor);

// `sample` cut to `keepFrames` frames when it has no loop (and to its loop's end when it has
// one, since play never passes it), then low-pass filtered and taken every `divisor` frames
// (1, 2, 4 or 8) with the relative note lowered by 12 for each halving, so that every note sounds
// at the pitch it had. Frames after a forward loop's end are read as the loop going round, a
// ping-pong loop's as its way back. Expects rateChangeKeepsLoop for a divisor above 1.
// A ping-pong loop that does not divide comes back as a forward loop.
packer::XmSample changeSampleRate(const packer::XmSample& sample, uint32_t divisor, uint64_t keepFrames);

// Where the loop of `sample` ends once stored at 1/divisor (changeSampleRate's loop start plus
// length), in stored frames; 0 without a loop.
uint64_t storedLoopEnd(const packer::XmSample& sample, uint32_t divisor);

// Frame n of the sample as play reads it: the loop repeats past its end; 0 outside the sample.
int16_t playedFrame(const packer::XmSample& sample, int64_t n);

}  // namespace gf::tools
