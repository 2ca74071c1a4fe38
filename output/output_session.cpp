/*
 * Either way of opening closes the old output first, so no render thread runs while the geometry
 * changes and the voices are reset.
 */
#include "output/output_session.h"

#include "output/output_device.h"
#include "output/playback.h"

namespace gf {

void openOutput(uint32_t rate) {
    closeOutput();
    waveOut = openWaveDevice(static_cast<int32_t>(rate));
    setOutputGeometry(rate);
}

void openQuietOutput(uint32_t rate) {
    closeOutput();
    waveOut = openQuietWaveDevice(static_cast<int32_t>(rate));
    setOutputGeometry(rate);
}

int32_t closeOutput() {
    if (renderThread != nullptr) stopPlayback();
    // The device loops the ring even after stopPlayback, so it lets go here, before the ring is
    // freed.
    resetWaveDevice(waveOut);
    const int32_t status = closeWaveDevice(waveOut);
    waveOut = nullptr;
    // Nothing reads the ring any more.
    releaseRingBuffer();
    return status;
}

}  // namespace gf
