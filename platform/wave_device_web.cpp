// The wave device on the web: the engine drives none. The page's audio thread pulls the
// stream from the engine itself (web/engine.cpp), so the device the playback layer
// knows is a stand-in that never plays and never moves.
#include <cstdio>

#include "platform/wave_device.h"

namespace gf {

struct WaveDevice {
    int32_t rate = 0;
};

WaveDevice* openWaveDevice(int32_t rate) { return new WaveDevice{rate}; }
WaveDevice* openQuietWaveDevice(int32_t rate) { return new WaveDevice{rate}; }

void describeSilentDevice(const WaveDevice*, char* text, size_t size) {
    if (text == nullptr || size == 0) return;
    std::snprintf(text, size, "the page plays the stream itself");
}

void playLooping(WaveDevice*, const int16_t*, uint32_t) {}
uint64_t waveDevicePosition(WaveDevice*) { return 0; }
uint64_t waveDeviceTakenPosition(WaveDevice*) { return 0; }
bool watchDeviceTakes(WaveDevice*, WakeableSleep*) { return false; }
void publishBufferWrites(WaveDevice*) {}
void resetWaveDevice(WaveDevice*) {}
void pauseWaveDevice(WaveDevice*, bool) {}
bool isWaveDeviceHeld(WaveDevice*) { return false; }
void setWaveDeviceVolume(WaveDevice*, int32_t) {}

int32_t closeWaveDevice(WaveDevice* device) {
    if (device == nullptr) return kInvalidDeviceStatus;
    delete device;
    return 0;
}

bool isAudibleDevice(const WaveDevice*) { return false; }
void pinWaveDevicePosition(WaveDevice*, int64_t, int64_t) {}

}  // namespace gf
