/*
 * Estimates a voice's loudness from its position, step and gain targets without mixing or changing
 * it, so metering never advances playback.
 */
#include "mixer/voice_level.h"

#include <algorithm>
#include <cstdlib>

namespace gf {

namespace {

// Frames of the sample looked at, spread over what the voice plays: enough for a meter.
constexpr uint32_t kPeakReads = 64;

}  // namespace

int32_t voiceLevel(const Voice& voice, int32_t frames) {
    const Sample* sample = voice.sample;
    if (sample == nullptr || sample->length == 0 || sample->data == nullptr || frames <= 0) return 0;
    const int32_t gain = std::max(voice.leftTarget, voice.rightTarget);
    if (gain <= 0) return 0;
    // The step is 32.32 fixed point: half a frame over one output frame shifts down to 0, raised
    // to 1 so something is read.
    const uint64_t span = std::max<uint64_t>((voice.step * static_cast<uint64_t>(frames)) >> 32, 1);
    const uint32_t first = std::min(voice.position, sample->length - 1);
    const uint32_t last = static_cast<uint32_t>(std::min<uint64_t>(first + span, sample->length));
    const uint32_t stride = std::max<uint32_t>((last - first) / kPeakReads, 1);
    int32_t peak = 0;
    for (uint32_t i = first; i < last; i += stride) peak = std::max(peak, std::abs(int32_t{sample->data[i]}));
    // A peak of 32768 (from -32768) at gain 255 gives 32768, hence the cap.
    return static_cast<int32_t>(std::min<int64_t>(int64_t{peak} * gain / 255, 32767));
}

}  // namespace gf
