#include "shell/wav_export.h"

#include <cmath>
#include <cstdio>

#include "output/offline_render.h"
#include "output/output_device.h"
#include "output/wav_file.h"
#include "song/loader.h"

namespace gf {

namespace {

constexpr uint32_t kRate = 44100;
constexpr int32_t kMasterVolume = 92;
constexpr int64_t kMaxPassFrames = int64_t{3600} * kRate;

// Watches the song's ticks for the end of the first pass. The tick handler is a plain
// function, so its state lives here; one export runs at a time.
struct PassWatch {
    SongOperation tick = nullptr;  // the song's own handler
    int64_t framesBeforeTick = 0;  // frames of all the ticks before the one now starting
    int64_t endFrame = -1;         // where the pass ends, once known
};
PassWatch passWatch;

void watchTick(Song& song) {
    // On a row's first tick a pending order change is taken; going back to an order already
    // played (or staying on the one playing, for a song of one order) starts the next pass.
    if (passWatch.endFrame < 0 && song.tick == 0 && song.nextOrder >= 0 && song.nextOrder <= song.orderPosition)
        passWatch.endFrame = passWatch.framesBeforeTick;
    passWatch.tick(song);
    // The tick just begun lasts samplesPerTick as it stands after the handler.
    passWatch.framesBeforeTick += song.samplesPerTick;
}

}  // namespace

int exportWav(const uint8_t* module, size_t moduleSize, const char* path, double seconds) {
    LoadResult loaded = loadSongChecked(module, moduleSize);
    if (loaded.song == nullptr) {
        std::fprintf(stderr, "glimmerfen: song: %s\n", loaded.error.c_str());
        return 1;
    }
    Song& song = *loaded.song;
    setOutputGeometry(kRate);

    const bool onePass = seconds <= 0.0;
    int64_t frames = onePass ? kMaxPassFrames : std::llround(seconds * kRate);
    if (frames < 1) frames = 1;
    if (onePass) {
        passWatch = PassWatch{song.tickHandler, 0, -1};
        song.tickHandler = watchTick;
    }

    WavFile wav;
    if (!openWavFile(wav, path, static_cast<int32_t>(kRate), 2)) {
        std::fprintf(stderr, "glimmerfen: cannot create '%s'\n", path);
        freeSong(loaded.song);
        return 1;
    }
    int64_t written = 0;
    const auto chunks = static_cast<int32_t>((frames + chunkFrames - 1) / chunkFrames);
    const bool rendered =
        renderOfflineChunksWhile(song, kMasterVolume, chunks, [&](const int16_t* samples, int32_t n) {
            // The end of the pass is known once the tick that crosses it has run, in this chunk.
            const int64_t end = onePass && passWatch.endFrame >= 0 ? passWatch.endFrame : frames;
            const int64_t take = end - written < n ? end - written : n;
            if (take > 0) appendWavFrames(wav, samples, take);
            if (take > 0) written += take;
            return written < end && !wav.failed;
        });
    if (onePass) song.tickHandler = passWatch.tick;
    freeSong(loaded.song);

    const bool closed = closeWavFile(wav);
    if (!rendered) {
        std::fprintf(stderr, "glimmerfen: out of memory for the render buffers\n");
        return 1;
    }
    if (!closed) {
        std::fprintf(stderr, "glimmerfen: writing '%s' failed\n", path);
        return 1;
    }
    if (onePass && passWatch.endFrame < 0)
        std::fprintf(stderr, "glimmerfen: the song did not come back to its start within an hour; wrote that hour\n");
    return 0;
}

}  // namespace gf
