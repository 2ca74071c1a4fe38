// The whole embedded song rendered offline, as `pxm render` does: replayer, mixer and PCM
// conversion, one pass through the song's orders. "per_music_second" is the processor time per
// second of music; "music_seconds" how long the song plays.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "data/embedded_song.h"
#include "mixer/mix_kernel_choice.h"
#include "output/offline_render.h"
#include "output/output_device.h"
#include "song/loader.h"

namespace gf {
namespace {

constexpr int32_t kMasterVolume = 92;
constexpr int32_t kChunkLimit = 30 * 60 * 50;  // half an hour of 20 ms chunks

// Chunks until the song has played every order once: up to the first chunk in which the order
// position falls back (the jump to the restart position), or up to the limit.
int32_t chunksOfOnePass(Song& song) {
    int32_t chunks = 0;
    int32_t lastOrder = 0;
    bool ended = false;
    renderOfflineChunks(song, kMasterVolume, kChunkLimit, [&](const int16_t*, int32_t) {
        if (ended) return;
        if (song.orderPosition < lastOrder) {
            ended = true;
            return;
        }
        lastOrder = song.orderPosition;
        ++chunks;
    });
    return chunks;
}

// FNV-1a over every sample of a render of `chunks` chunks with the kernel.
uint64_t renderHash(Song& song, int32_t chunks, MixKernelId kernel) {
    useMixKernel(kernel);
    uint64_t hash = 0xcbf29ce484222325u;
    renderOfflineChunks(song, kMasterVolume, chunks, [&](const int16_t* samples, int32_t frames) {
        for (int32_t i = 0; i < 2 * frames; ++i) hash = (hash ^ static_cast<uint16_t>(samples[i])) * 0x100000001b3u;
    });
    return hash;
}

void renderSong(benchmark::State& state, MixKernelId kernel) {
    const MixKernelId before = currentMixKernel();
    if (!useMixKernel(kernel)) {
        state.SkipWithError("the kernel does not run here");
        return;
    }
    setOutputGeometry(44100);
    const std::vector<uint8_t> image = embeddedSongImage();
    LoadResult loaded = loadSongChecked(image.data(), image.size());
    if (loaded.song == nullptr) {
        state.SkipWithError(loaded.error.c_str());
        return;
    }
    Song& song = *loaded.song;
    const int32_t chunks = chunksOfOnePass(song);
    const double musicSeconds = static_cast<double>(chunks) * chunkFrames / sampleRate;
    // Every kernel renders the same samples as the plain one.
    if (renderHash(song, chunks, kernel) != renderHash(song, chunks, MixKernelId::scalar)) {
        state.SkipWithError("the render differs from the scalar kernel's");
        freeSong(loaded.song);
        useMixKernel(before);
        return;
    }
    useMixKernel(kernel);
    int64_t checksum = 0;
    for (auto _ : state) {
        renderOfflineChunks(song, kMasterVolume, chunks, [&](const int16_t* samples, int32_t frames) {
            checksum += samples[0] + samples[2 * frames - 1];
        });
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["music_seconds"] = musicSeconds;
    state.counters["per_music_second"] = benchmark::Counter(
        musicSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetLabel(mixKernelName(kernel));
    freeSong(loaded.song);
    useMixKernel(before);
}

// The kernel picked at start-up, then each kernel this processor runs.
void BM_OfflineSong(benchmark::State& state) { renderSong(state, bestMixKernel()); }
BENCHMARK(BM_OfflineSong)->Unit(benchmark::kMillisecond);

const bool registered = [] {
    for (const MixKernelId id : kMixKernelIds) {
        if (!mixKernelRuns(id)) continue;
        const std::string name = std::string("BM_OfflineSong/") + mixKernelName(id);
        benchmark::RegisterBenchmark(name.c_str(), renderSong, id)->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace gf
