// The work of a row's first tick.
#pragma once

#include <cstdint>

#include "replayer/channel.h"
#include "song/song.h"

namespace gf {

// What processRow leaves for songTick's row advance.
struct RowOutcome {
    bool loopJump = false;       // an E6y on the row asked to repeat
    int32_t loopJumpRow = 0;     // patternLoopRow of the last channel that asked
};

RowOutcome processRow(Song& song);
void triggerInstrument(Channel& channel, const Sample& sample);

}  // namespace gf
