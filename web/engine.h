// What the web engine's other parts share with its C interface (web/engine.cpp).
#pragma once

#include "library/song_watch.h"
#include "song/song.h"

namespace gf {

// The song gf_open loaded last; null before any was.
Song* webSong();

// Ends the offline render under way, if any: playback's buffers and the voices are then free
// for another stream of the song, and the next gf_render starts from the beginning.
void endOfflineRender();

// Whether the song loops (else one pass, then silence): gf_set_looping's.
bool loopingWanted();

// Finds where a seek lands (web/engine.cpp's gf_seek) without moving the offline render's start
// point; ends the offline render under way. 0 when found; 1 without a song; 2 when one pass
// does not get there.
int seekSong(int32_t order, int32_t row, int32_t ms, library::SeekPoint& point);

}  // namespace gf
