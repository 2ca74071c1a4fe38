// Renders a song without a device, exactly as the ring receives it live.
#pragma once

#include <cstdint>
#include <vector>

#include "song/song.h"

namespace gf {

// Interleaved stereo 16-bit samples of `chunks` chunks at the current output geometry.
std::vector<int16_t> renderOffline(Song& song, int32_t masterVolume, int32_t chunks);

}  // namespace gf
