// Puts a song at its start, turns tempo into tick length, and advances the song one tick.
#pragma once

#include <cstdint>

#include "song/song.h"

namespace gf {

// Puts the song at its start for output at `rate` frames per second.
void resetPlayback(Song& song, int32_t masterVolume, int32_t rate);
// Frames of one tick at `bpm` (a tick lasts 2.5 / bpm seconds) and `rate` frames a second.
int32_t framesPerTick(int32_t bpm, int32_t rate);
void setTempo(Song& song, int32_t bpm);
void songTick(Song& song);
// Makes the next tick start the first row of order position `order` (below songLength), as a
// position jump would: the row being played ends early, and the channels keep their notes,
// memories and voices. Only where the song's ticks run (the render path).
void jumpToOrder(Song& song, int32_t order);

}  // namespace gf
