// What the web engine's other parts share with its C interface (web/engine.cpp).
#pragma once

#include "song/song.h"

namespace gf {

// The song gf_open loaded last; null before any was.
Song* webSong();

// Ends the offline render under way, if any: playback's buffers and the voices are then free
// for another stream of the song, and the next gf_render starts from the beginning.
void endOfflineRender();

}  // namespace gf
