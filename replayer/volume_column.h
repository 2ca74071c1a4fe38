// The volume column of a cell: its work on a row's first tick and on the ticks after it.
#pragma once

#include <cstdint>

#include "replayer/channel.h"

namespace gf {

// First tick: set volume 10..50, the slides 6x..9x, vibrato speed and depth, set panning, the
// panning slides and tone portamento.
void applyVolumeColumn(Channel& channel, uint8_t volumeByte);
// Every later tick: the volume slides 6x and 7x, vibrato, the panning slides and tone portamento.
void volumeColumnTick(Channel& channel, uint8_t volumeByte);

// Volume slides, also those of effect E: up as far as 64, down as far as 0. A volume above 64
// (from C) stays where it is on a slide down by 0 and drops to 64 on any slide up.
void slideVolumeUp(Channel& channel, int32_t amount);
void slideVolumeDown(Channel& channel, int32_t amount);

}  // namespace gf
