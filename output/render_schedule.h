// Which chunks of the ring the render thread fills for a reading of the device position.
// Chunks are counted from the start of the loop (chunk n of the device's audio sits in ring
// chunk n mod chunkCount), in 64 bits, so nothing here ever wraps.
#pragma once

#include <cstdint>

namespace gf {

struct RenderStep {
    int32_t chunksToRender;  // rendered in ring order from the next chunk on
    uint64_t nextChunk;      // the device chunk the next render fills, afterwards
};

// `nextChunk`: the device chunk that the next render fills; `playedFrames`: frames the device
// has finished taking. A chunk is rendered only once the device has finished taking the chunk
// a ring earlier in its place. A position that stands still or goes back renders nothing.
// After a stall of a lap or more the ring is rendered only up to the chunk the device is in:
// the song goes on where it stopped, the lost laps go unheard.
RenderStep planRender(uint64_t nextChunk, uint64_t playedFrames, int32_t chunkFrames, int32_t chunkCount);

// Nanoseconds until the device finishes the chunk it is in, at `rate`.
int64_t nsUntilChunkEnd(uint64_t playedFrames, int32_t chunkFrames, int32_t rate);

}  // namespace gf
