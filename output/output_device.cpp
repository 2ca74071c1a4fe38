#include "output/output_device.h"

#include "mixer/voice.h"

namespace gf {

int32_t sampleRate = 0;
float invSampleRate = 0.0f;
int32_t chunkFrames = 0;
int32_t ringFrames = 0;

// Placeholder until the device layer lands.
void openOutput(uint32_t rate) {
    sampleRate = static_cast<int32_t>(rate);
    chunkFrames = ((sampleRate * 20) / 1000 + 3) & ~3;
    invSampleRate = static_cast<float>(1.0 / rate);
    ringFrames = (bufferMs / 20) * chunkFrames * 2;
    resetVoices(rate);
}

int32_t closeOutput() { return 0; }

}  // namespace gf
