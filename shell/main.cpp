// The program: banner, load the embedded song, play it until Escape, take it all down. With
// --wav it writes the song to a file instead.
#include <cstdio>

#include "data/embedded_song.h"
#include "output/output_device.h"
#include "output/playback.h"
#include "platform/escape_key.h"
#include "shell/arguments.h"
#include "shell/banner.h"
#include "shell/wav_export.h"
#include "song/loader.h"

namespace {

int play() {
    // Before the banner: an Escape pressed while the song loads must count, and not echo.
    gf::KeyInputScope keyInput;

    gf::writeBannerToConsole();
    gf::openOutput(44100);
    const gf::LoadResult loaded = gf::loadSongChecked(gf::embeddedSong, gf::embeddedSongSize);
    if (loaded.song == nullptr) {
        std::fprintf(stderr, "\nglimmerfen: embedded song: %s\n", loaded.error.c_str());
        gf::closeOutput();
        return 1;
    }
    gf::startPlayback(*loaded.song, 92);
    gf::waitForEscape();
    gf::freeSong(loaded.song);
    return gf::closeOutput();
}

}  // namespace

int main(int argc, char** argv) {
    const gf::ProgramOptions options = gf::parseArguments(argc, argv);
    switch (options.mode) {
        case gf::ProgramMode::play:
            return play();
        case gf::ProgramMode::wav:
            return gf::exportWav(gf::embeddedSong, gf::embeddedSongSize, options.wavPath, options.seconds);
        case gf::ProgramMode::usage:
            break;
    }
    std::fputs(gf::kUsage, stderr);
    return 2;
}
