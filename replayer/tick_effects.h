// The work of every tick of a row but the first, and the modulators shared with row processing.
#pragma once

#include "replayer/channel.h"
#include "song/song.h"

namespace gf {

void processTickEffects(Song& song);
void tonePortaStep(Channel& channel);
void applyVibrato(Channel& channel);
void applyTremolo(Channel& channel);
void applyTremor(Channel& channel);

}  // namespace gf
