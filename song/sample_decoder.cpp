#include "song/sample_decoder.h"

#include <cmath>

#include "platform/codec_service.h"
#include "song/memory.h"
#include "song/song.h"
#include "song/song_features.h"

namespace gf {

namespace {

// Multiplies every frame by (gain + 16) / 16 in double precision, clamps, and rounds half to
// even (lrint under the default rounding mode).
void applyGain(int16_t* frames, uint32_t frameCount, uint32_t gain) {
    const double factor = static_cast<double>(gain + 16) * 0.0625;
    for (uint32_t i = 0; i < frameCount; ++i) {
        double v = frames[i] * factor;
        if (v > 32767.0) v = 32767.0;
        if (v < -32768.0) v = -32768.0;
        frames[i] = static_cast<int16_t>(std::lrint(v));
    }
}

// Blends the loop's last N frames into the loop's first N read backwards. False when the copy of
// the head cannot be had.
[[maybe_unused]] bool crossfadeLoop(int16_t* frames, SampleDecodeRequest& request) {
    if (request.loopEnd > request.frameCount) request.loopEnd = request.frameCount;
    if (request.crossfadePercent > 100) request.crossfadePercent = 100;
    const uint32_t start = request.loopStart;
    const uint32_t end = request.loopEnd;
    // Outside the format's limits (loop start past the loop end) there is no loop to blend.
    if (start > end) return true;
    // Unsigned 32-bit on purpose: the product wraps exactly as the stored format defines.
    const uint32_t n = (end - start) * request.crossfadePercent / 100;
    if (n == 0) return true;

    // The blend reads the head from this copy, so overlapping head and tail see old values.
    auto* head = static_cast<int16_t*>(allocZeroed(size_t{n} * 2));
    if (head == nullptr) return false;
    for (uint32_t i = 0; i < n; ++i) head[i] = frames[start + i];
    const double step = 1.0 / n;
    for (uint32_t i = 0; i < n; ++i) {
        const double w = i * step;
        int16_t& tail = frames[end - n + i];
        tail = static_cast<int16_t>(std::lrint((1.0 - w) * tail + w * head[n - 1 - i]));
    }
    freeBlock(head);
    return true;
}

}  // namespace

bool decodeSample(SampleDecodeRequest& request) {
    int16_t* frames = allocSampleFrames(request.decodedBytes);
    request.output = frames;
    request.frameCount = request.decodedBytes / 2;
    if (frames == nullptr) return false;

    decodeChunk(request.codec, request.source, request.sourceBytes, frames, request.decodedBytes);
    applyGain(frames, request.frameCount, request.gain);
    if (!feature::loopCrossfade || request.loopBits == 0 || request.crossfadePercent == 0) return true;
    return crossfadeLoop(frames, request);
}

}  // namespace gf
