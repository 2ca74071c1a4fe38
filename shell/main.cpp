// The program: banner, load the embedded song, play it until Escape, take it all down. With
// --wav it writes the song to a file instead.
#include "data/embedded_song.h"
#include "output/output_device.h"
#include "output/output_session.h"
#include "output/playback.h"
#include "platform/console_text.h"
#include "platform/escape_key.h"
#include "shell/arguments.h"
#include "shell/banner.h"
#include "shell/wav_export.h"
#include "song/compressed_image.h"
#include "song/loader.h"
#include "song/memory.h"

namespace {

// The image is carried compressed and decompressed here, once (in the Windows program, which is
// packed whole, it is there as it is). It passed the module check when it was built
// (data/embedded_song.h): the Windows program, built for size, trusts that check; elsewhere the
// image goes through the checked loader again, like any module from outside.
gf::Song* loadEmbeddedSong() {
#ifdef GF_EMBEDDED_SONG_RAW
    gf::Song* song = gf::loadSong(gf::embeddedSongStream);
    if (song == nullptr) gf::writeErrorText("\nglimmerfen: out of memory for the song\n");
    return song;
#else
    const gf::DecompressedImage image = gf::decompressImage(gf::embeddedSongStream, gf::embeddedSongStreamSize);
    if (image.bytes == nullptr) {
        gf::writeErrorText("\nglimmerfen: embedded song: ", image.error, "\n");
        return nullptr;
    }
#ifdef GF_EMBEDDED_SONG_CHECKED_AT_BUILD
    gf::Song* song = gf::loadSong(image.bytes);
    if (song == nullptr) gf::writeErrorText("\nglimmerfen: out of memory for the song\n");
#else
    const gf::LoadResult loaded = gf::loadSongChecked(image.bytes, image.size);
    if (loaded.song == nullptr) gf::writeErrorText("\nglimmerfen: embedded song: ", loaded.error.c_str(), "\n");
    gf::Song* song = loaded.song;
#endif
    // Nothing reads the image after the load.
    gf::freeBlock(image.bytes);
    return song;
#endif
}

int play() {
    // Before the banner: an Escape pressed while the song loads must count, and not echo.
    gf::KeyInputScope keyInput;

    gf::writeBannerToConsole();
    gf::openOutput(gf::kOutputRate);
    gf::Song* song = loadEmbeddedSong();
    if (song == nullptr) {
        gf::closeOutput();
        return 1;
    }
    gf::startPlayback(*song, gf::kMasterVolume);
    gf::waitForEscape();
    // The render thread must have ended before the song it reads goes away.
    gf::stopPlayback();
    gf::freeSong(song);
    return gf::closeOutput();
}

int writeWav(const char* path, double seconds) {
    gf::Song* song = loadEmbeddedSong();
    if (song == nullptr) return 1;
    const int status = gf::exportWav(*song, path, seconds);
    gf::freeSong(song);
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    const gf::ProgramOptions options = gf::parseArguments(argc, argv);
    switch (options.mode) {
        case gf::ProgramMode::play:
            return play();
        case gf::ProgramMode::wav:
            return writeWav(options.wavPath, options.seconds);
        case gf::ProgramMode::usage:
            break;
    }
    gf::writeErrorText(gf::kUsage);
    return 2;
}
