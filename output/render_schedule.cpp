#include "output/render_schedule.h"

namespace gf {

RenderStep planRender(uint64_t nextChunk, uint64_t playedFrames, int32_t chunkFrames, int32_t chunkCount) {
    const auto count = static_cast<uint64_t>(chunkCount);
    // Chunks below this may be written: their places a ring earlier are finished.
    const uint64_t limit = playedFrames / static_cast<uint64_t>(chunkFrames) + count;
    if (limit <= nextChunk) return {0, nextChunk};
    // Behind by a lap or more: the places the ring has in common with the device's chunk
    // count, from the next one on; the ring position stays in step with the device.
    return {static_cast<int32_t>((limit - nextChunk) % count), limit};
}

int64_t nsUntilChunkEnd(uint64_t playedFrames, int32_t chunkFrames, int32_t rate) {
    const auto frames = static_cast<int64_t>(static_cast<uint64_t>(chunkFrames) -
                                             playedFrames % static_cast<uint64_t>(chunkFrames));
    return frames * 1'000'000'000 / rate;
}

}  // namespace gf
