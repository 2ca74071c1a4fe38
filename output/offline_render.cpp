#include "output/offline_render.h"

#include "mixer/voice.h"
#include "output/output_device.h"
#include "output/playback.h"

namespace gf {

bool renderOfflineChunks(Song& song, int32_t masterVolume, int32_t chunks, const ChunkSink& sink) {
    auto forward = [](void* context, const int16_t* samples, int32_t frames) {
        (*static_cast<const ChunkSink*>(context))(samples, frames);
        return true;
    };
    return renderOfflineChunksWhile(song, masterVolume, chunks, forward, const_cast<ChunkSink*>(&sink));
}

bool renderOfflineChunksWhile(Song& song, int32_t masterVolume, int32_t maxChunks, ChunkSinkWhile sink,
                              void* context) {
    // From the state a freshly opened device starts in: every voice idle, none left over from
    // an earlier render (whose samples may be gone).
    resetVoices(static_cast<uint32_t>(sampleRate));
    if (!preparePlayback(song, masterVolume)) return false;
    const size_t chunkSamples = static_cast<size_t>(chunkFrames) * 2;
    // The live order: the priming renders chunks 0, 1, ... of the ring and the thread goes on
    // round the ring, one chunk after the other, never skipping one.
    for (int32_t i = 0; i < maxChunks; ++i) {
        const int32_t c = nextRenderChunk.load(std::memory_order_relaxed);
        renderChunk();
        if (!sink(context, ringBuffer + static_cast<size_t>(c) * chunkSamples, chunkFrames)) break;
    }
    stopPlayback();
    // No device was given this ring.
    releaseRingBuffer();
    return true;
}

std::vector<int16_t> renderOffline(Song& song, int32_t masterVolume, int32_t chunks) {
    std::vector<int16_t> samples;
    if (chunks > 0) samples.reserve(static_cast<size_t>(chunks) * static_cast<size_t>(chunkFrames) * 2);
    const bool rendered = renderOfflineChunks(song, masterVolume, chunks, [&](const int16_t* chunk, int32_t frames) {
        samples.insert(samples.end(), chunk, chunk + static_cast<size_t>(frames) * 2);
    });
    if (!rendered) samples.clear();
    return samples;
}

}  // namespace gf
