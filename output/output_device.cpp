#include "output/output_device.h"

#include "mixer/voice.h"

namespace gf {

WaveDevice* waveOut = nullptr;
int32_t sampleRate = 0;
float invSampleRate = 0.0f;
int32_t chunkFrames = 0;
int32_t ringFrames = 0;

void setOutputGeometry(uint32_t rate) {
    sampleRate = static_cast<int32_t>(rate);
    // 20 ms of frames, truncated, then rounded up to a multiple of 4.
    chunkFrames = ((sampleRate * 20) / 1000 + 3) & ~3;
    invSampleRate = static_cast<float>(1.0 / rate);
    ringFrames = (bufferMs / 20) * chunkFrames * 2;
    resetVoices(rate);
}

}  // namespace gf
