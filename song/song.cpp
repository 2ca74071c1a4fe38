/*
 * Allocates zeroed sample buffers and returns a pointer past their lead bytes, which the matching
 * free steps back over to release the block.
 */
#include "song/song.h"

#include "song/memory.h"

namespace gf {

const Sample emptySample{};
Instrument emptyInstrument{};

int16_t* allocSampleFrames(uint32_t decodedBytes) {
    // 100 decoded bytes take 16 + 100 + 1024 = 1140, with frame 0 at byte 16.
    auto* block = static_cast<uint8_t*>(
        allocZeroed(size_t{kSampleLeadBytes} + decodedBytes + kSampleTailBytes));
    if (block == nullptr) return nullptr;
    return reinterpret_cast<int16_t*>(block + kSampleLeadBytes);
}

void freeSampleFrames(int16_t* data) {
    if (data == nullptr) return;
    freeBlock(reinterpret_cast<uint8_t*>(data) - kSampleLeadBytes);
}

}  // namespace gf
