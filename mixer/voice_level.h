// How loud a voice is over a stretch it plays, for level meters.
#pragma once

#include <cstdint>

#include "mixer/voice.h"

namespace gf {

// What `voice` sounds over the next `frames` output frames: the larger of its gain targets
// times the peak of the stretch of sample it plays (read at up to 64 places spread over it),
// 0..32767 on the scale of the output's samples. 0 for an idle or silent voice.
int32_t voiceLevel(const Voice& voice, int32_t frames);

}  // namespace gf
