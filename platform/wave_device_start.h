// When a Linux wave device first handed audio to the sound server, for measuring how soon
// playback is heard after it was started.
#pragma once

#include <cstdint>

#include "platform/wave_device.h"

namespace gf {

// The steady clock (nanoseconds, as steadyNowNs) at which the device first took audio from the
// buffer since playLooping and handed it on; 0 before that, and for the silent stand-in.
int64_t waveDeviceFirstDataNs(WaveDevice* device);

}  // namespace gf
