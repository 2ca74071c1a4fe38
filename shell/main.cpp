// The program: banner, load the embedded song, play it until Escape.
#include <cstdio>

#include "data/embedded_song.h"
#include "output/output_device.h"
#include "output/playback.h"
#include "song/loader.h"

int main() {
    std::fputs("Let's get loaded.....", stdout);
    std::fflush(stdout);
    gf::openOutput(44100);
    gf::LoadResult loaded = gf::loadSongChecked(gf::embeddedSong, gf::embeddedSongSize);
    if (loaded.song == nullptr) {
        std::fprintf(stderr, "\nglimmerfen: embedded song: %s\n", loaded.error.c_str());
        return 1;
    }
    gf::startPlayback(*loaded.song, 92);
    gf::freeSong(loaded.song);
    return gf::closeOutput();
}
