// The output rate the replayer times ticks and voice steps for.
#pragma once

#include <cstdint>

namespace gf {

// Frames per second of the output, given to resetPlayback; 0 until playback was first reset.
extern int32_t replayRate;

}  // namespace gf
