// Turns a packed module image into a play-ready Song, and releases it again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "song/song.h"

namespace gf {

// Reads a module that is known to keep every limit of the format (see checkModule). Null when
// memory runs out: nothing of the song is kept then.
Song* loadSong(const uint8_t* module);

// Releases the song and everything it owns. Playback of it must have been stopped first.
void freeSong(Song* song);

struct LoadResult {
    Song* song = nullptr;  // null when the module was refused
    std::string error;     // what is wrong and where, when refused
};

// The entry point for any image, trusted or not: checks the whole image (checkModule)
// and loads it only when it is sound.
LoadResult loadSongChecked(const uint8_t* bytes, size_t size);

}  // namespace gf
