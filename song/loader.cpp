#include "song/loader.h"

#include "song/memory.h"
#include "song/module_check.h"

namespace gf {

// Placeholder until the loader lands.
Song* loadSong(const uint8_t* module) {
    (void)module;
    return static_cast<Song*>(allocZeroed(sizeof(Song)));
}

void freeSong(Song* song) { freeBlock(song); }

LoadResult loadSongChecked(const uint8_t* bytes, size_t size) {
    LoadResult result;
    result.error = checkModule(bytes, size);
    if (result.error.empty()) result.song = loadSong(bytes);
    return result;
}

}  // namespace gf
