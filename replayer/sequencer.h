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

}  // namespace gf
