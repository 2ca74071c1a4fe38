// The whole embedded song rendered offline, as `pxm render` does: replayer, mixer and PCM
// conversion, one pass through the song's orders. "per_music_second" is the processor time per
// second of music; "music_seconds" how long the song plays.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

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

void renderSong(benchmark::State& state, MixKernelId kernel) {
    const MixKernelId before = currentMixKernel();
    if (!useMixKernel(kernel)) {
        state.SkipWithError("the kernel does not run here");
        return;
    }
    setOutputGeometry(44100);
    LoadResult loaded = loadSongChecked(embeddedSong, embeddedSongSize);
    if (loaded.song == nullptr) {
        state.SkipWithError(loaded.error.c_str());
        return;
    }
    Song& song = *loaded.song;
    const int32_t chunks = chunksOfOnePass(song);
    const double musicSeconds = static_cast<double>(chunks) * chunkFrames / sampleRate;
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

void BM_OfflineSong(benchmark::State& state) { renderSong(state, bestMixKernel()); }
BENCHMARK(BM_OfflineSong)->Unit(benchmark::kMillisecond);

// The same with the plain kernels, for what the vector ones gain on the whole.
void BM_OfflineSongScalarKernel(benchmark::State& state) { renderSong(state, MixKernelId::scalar); }
BENCHMARK(BM_OfflineSongScalarKernel)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace gf
