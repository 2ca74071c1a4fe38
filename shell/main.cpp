// The program: banner, load the embedded song, play it until Escape, take it all down.
#include <cstdio>

#include "data/embedded_song.h"
#include "output/output_device.h"
#include "output/playback.h"
#include "platform/escape_key.h"
#include "shell/banner.h"
#include "song/loader.h"

int main() {
    // Before the banner: an Escape pressed while the song loads must count, and not echo.
    gf::KeyInputScope keyInput;

    gf::writeBanner(stdout);
    gf::openOutput(gf::kOutputRate);
    const gf::LoadResult loaded = gf::loadSongChecked(gf::embeddedSong, gf::embeddedSongSize);
    if (loaded.song == nullptr) {
        std::fprintf(stderr, "\nglimmerfen: embedded song: %s\n", loaded.error.c_str());
        gf::closeOutput();
        return 1;
    }
    gf::startPlayback(*loaded.song, gf::kMasterVolume);
    gf::waitForEscape();
    // The render thread must have ended before the song it reads goes away.
    gf::stopPlayback();
    gf::freeSong(loaded.song);
    return gf::closeOutput();
}
