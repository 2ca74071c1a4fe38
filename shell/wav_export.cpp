#include "shell/wav_export.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "output/offline_render.h"
#include "output/output_device.h"
#include "output/playback.h"
#include "output/wav_file.h"
#include "platform/console_text.h"
#include "replayer/sequencer.h"
#include "replayer/song_pass.h"

namespace gf {

namespace {

constexpr int64_t kMaxPassFrames = int64_t{3600} * kOutputRate;

// The frames of one pass, up to the first frame of the tick in which the song goes back to an
// order it has played, found by running its ticks without mixing (they do not depend on the
// mix): known before anything is written, the header is right from the start.
int64_t onePassFrames(Song& song) {
    // The song's own tick, or the replayer's that playback would install.
    const SongOperation tick = song.tickHandler != nullptr ? song.tickHandler : songTick;
    PassWatch watch;
    startPass(watch);
    resetPlayback(song, kMasterVolume, kOutputRate);
    int64_t frames = 0;
    for (;;) {
        if (tickStartsNewPass(watch, song)) return frames;
        if (frames >= kMaxPassFrames) return kMaxPassFrames;
        tick(song);
        // The tick just begun lasts samplesPerTick as it stands after the handler.
        frames += song.samplesPerTick;
    }
}

struct WavTarget {
    WavFile* wav;
    int64_t left;  // frames still to write
};

bool appendChunk(void* context, const int16_t* samples, int32_t n) {
    auto& target = *static_cast<WavTarget*>(context);
    const int64_t take = target.left < n ? target.left : n;
    appendWavFrames(*target.wav, samples, take);
    target.left -= take;
    return target.left > 0 && target.wav->error == 0;
}

// Nearest whole number, halves up, for a value from 0 to 2^52 (llround for such values).
int64_t roundHalfUp(double value) {
    const auto whole = static_cast<int64_t>(value);
    return value - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}

}  // namespace

int exportWav(Song& song, const char* path, double seconds) {
    setOutputGeometry(kOutputRate);

#ifdef SIGXFSZ
    // Past a file-size limit the write fails with its reason instead of killing the program.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    const bool onePass = seconds <= 0.0;
    int64_t frames = onePass ? onePassFrames(song) : roundHalfUp(seconds * kOutputRate);
    if (frames < 1) frames = 1;

    WavFile wav;
    if (!openWavFile(wav, path, static_cast<int32_t>(kOutputRate), 2, static_cast<uint64_t>(frames))) {
        writeErrorText("glimmerfen: cannot create '", path, "': ", std::strerror(errno), "\n");
        return 1;
    }
    // The render starts again from rest (the voices and the song), as a device does.
    WavTarget target{&wav, frames};
    const auto chunks = static_cast<int32_t>((frames + chunkFrames - 1) / chunkFrames);
    const bool rendered = renderOfflineChunksWhile(song, kMasterVolume, chunks, appendChunk, &target);
    if (!rendered) {
        discardOutputFile(wav.out);
        writeErrorText("glimmerfen: out of memory for the render buffers\n");
        return 1;
    }
    // A file that did not come out whole is not left behind to look like one.
    if (!closeWavFile(wav, path)) {
        writeErrorText("glimmerfen: writing '", path, "' failed: ", std::strerror(wav.error), "\n");
        return 1;
    }
    if (onePass && frames == kMaxPassFrames)
        writeErrorText("glimmerfen: no loop back within an hour; wrote that hour\n");
    return 0;
}

}  // namespace gf
