// The work of every tick of a row but the first, and the modulators shared with row processing.
#pragma once

#include <cstdint>

#include "replayer/channel.h"
#include "song/song.h"

namespace gf {

void processTickEffects(Song& song);
void tonePortaStep(Channel& channel);
void applyVibrato(Channel& channel);
// Vibrato on a later tick: applied, then its phase moved on by the speed.
void vibratoTick(Channel& channel);
void applyTremolo(Channel& channel);
void applyTremor(Channel& channel);

// Waveform magnitudes 0..256 at a phase of -32..31 (the sign comes from the half of the period).
int32_t sineMagnitude(int8_t phase);
int32_t rampMagnitude(int8_t phase);

}  // namespace gf
