#include "mixer/voice.h"

#include <cstring>

namespace gf {

Voice voiceTable[kVoiceCount];
int32_t rampLength = 0;
float invRampLength = 0.0f;

// Placeholder until the mixer lands.
void resetVoices(uint32_t rate) {
    rampLength = static_cast<int32_t>(rate * 128 / 44100);
    std::memset(static_cast<void*>(voiceTable), 0, sizeof voiceTable);
    invRampLength = static_cast<float>(1.0 / rampLength);
    for (int v = 0; v < kVoiceCount; ++v) {
        voiceTable[v].index = v;
        voiceTable[v].step = uint64_t{1} << 32;
    }
}

void mixVoices(float* out, int32_t frames) {
    (void)out;
    (void)frames;
}

}  // namespace gf
