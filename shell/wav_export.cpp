#include "shell/wav_export.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#ifndef _WIN32
#include <sys/stat.h>
#endif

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

// Watches the song's ticks for the end of the first pass. The tick handler is a plain
// function, so its state lives here; one export runs at a time.
struct PassEnd {
    SongOperation tick = nullptr;  // the song's own handler
    int64_t framesBeforeTick = 0;  // frames of all the ticks before the one now starting
    int64_t endFrame = -1;         // where the pass ends, once known
};
PassEnd passEnd;
PassWatch passWatch;

void watchTick(Song& song) {
    if (tickStartsNewPass(passWatch, song) && passEnd.endFrame < 0) passEnd.endFrame = passEnd.framesBeforeTick;
    passEnd.tick(song);
    // The tick just begun lasts samplesPerTick as it stands after the handler.
    passEnd.framesBeforeTick += song.samplesPerTick;
}

struct WavTarget {
    WavFile* wav;
    bool onePass;
    int64_t frames;   // the most to write
    int64_t written;
};

bool appendChunk(void* context, const int16_t* samples, int32_t n) {
    auto& target = *static_cast<WavTarget*>(context);
    // The end of the pass is known once the tick that crosses it has run, in this chunk.
    const int64_t end = target.onePass && passEnd.endFrame >= 0 ? passEnd.endFrame : target.frames;
    const int64_t take = end - target.written < n ? end - target.written : n;
    if (take > 0) {
        appendWavFrames(*target.wav, samples, take);
        target.written += take;
    }
    return target.written < end && !target.wav->failed;
}

// Only a file of our own making is removed after a failure, never a device such as /dev/full
// (Windows has no device files by path to fear).
void removeIfRegularFile(const char* path) {
#ifndef _WIN32
    struct stat status {};
    if (stat(path, &status) != 0 || !S_ISREG(status.st_mode)) return;
#endif
    std::remove(path);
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
    WavFile wav;
    if (!openWavFile(wav, path, static_cast<int32_t>(kOutputRate), 2)) {
        writeErrorText("glimmerfen: cannot create '", path, "': ", std::strerror(errno), "\n");
        return 1;
    }

    const bool onePass = seconds <= 0.0;
    const SongOperation ownTick = song.tickHandler;
    int64_t frames = onePass ? kMaxPassFrames : roundHalfUp(seconds * kOutputRate);
    if (frames < 1) frames = 1;
    if (onePass) {
        // The song's own tick, or the replayer's that playback would install.
        passEnd = PassEnd{song.tickHandler != nullptr ? song.tickHandler : songTick, 0, -1};
        startPass(passWatch);
        song.tickHandler = watchTick;
    }

    WavTarget target{&wav, onePass, frames, 0};
    const auto chunks = static_cast<int32_t>((frames + chunkFrames - 1) / chunkFrames);
    const bool rendered = renderOfflineChunksWhile(song, kMasterVolume, chunks, appendChunk, &target);
    song.tickHandler = ownTick;

    const bool closed = closeWavFile(wav);
    // A file that did not come out whole is not left behind to look like one.
    if (!rendered || !closed) removeIfRegularFile(path);
    if (!rendered) {
        writeErrorText("glimmerfen: out of memory for the render buffers\n");
        return 1;
    }
    if (!closed) {
        writeErrorText("glimmerfen: writing '", path, "' failed: ", std::strerror(wav.error), "\n");
        return 1;
    }
    if (onePass && passEnd.endFrame < 0)
        writeErrorText("glimmerfen: no loop back within an hour; wrote that hour\n");
    return 0;
}

}  // namespace gf
