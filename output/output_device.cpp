#include "output/output_device.h"

#include "mixer/voice.h"
#include "output/playback.h"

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

void openOutput(uint32_t rate) {
    closeOutput();
    waveOut = openWaveDevice(static_cast<int32_t>(rate));
    setOutputGeometry(rate);
}

int32_t closeOutput() {
    // A playback left running is ended first: its thread must not outlive the device.
    if (renderThread != nullptr) stopPlayback();
    resetWaveDevice(waveOut);
    const int32_t status = closeWaveDevice(waveOut);
    waveOut = nullptr;
    // Nothing reads the ring any more.
    releaseRingBuffer();
    return status;
}

}  // namespace gf
