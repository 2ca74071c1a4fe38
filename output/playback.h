// The render-ahead thread that keeps the device's ring filled, and the position queries.
#pragma once

#include <cstdint>

#include "song/song.h"

namespace gf {

void startPlayback(Song& song, int32_t masterVolume);
void stopPlayback();
void renderChunk();

// True while the render thread is inside renderChunk.
bool isRenderBusy();

int32_t getPlayingOrder(int32_t enabled);
int32_t getPlayingRow(int32_t enabled);
int32_t getPlayingTime(int32_t enabled);

}  // namespace gf
