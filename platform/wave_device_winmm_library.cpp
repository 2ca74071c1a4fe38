// What only the library asks of the waveOut device: pause, and why it is silent. A file of its
// own, so that the program, which does neither, links none of it.
#include <cstdio>

#include "platform/wave_device_position.h"
#include "platform/wave_device_winmm.h"

namespace gf {

namespace {

// waveOut tells no moment at which a paused device has played out what it held, and Wine's
// count moves in steps of up to 100 ms: held once the position has stood this long.
constexpr int64_t kStillForNs = 250'000'000;

// The nanoseconds in which the silent stand-in's clock reaches `frames` frames, rounded up, so
// that framesInNs gives back `frames` exactly.
int64_t nsForFrames(int64_t frames, int64_t rate) {
    constexpr int64_t kNsPerSecond = 1'000'000'000;
    return frames / rate * kNsPerSecond + (frames % rate * kNsPerSecond + rate - 1) / rate;
}

}  // namespace

void describeSilentDevice(const WaveDevice* device, char* text, size_t size) {
    if (text == nullptr || size == 0) return;
    text[0] = '\0';
    if (device != nullptr && device->handle == nullptr)
        std::snprintf(text, size, "waveOutOpen error %u", static_cast<unsigned>(device->openError));
}

void pauseWaveDevice(WaveDevice* device, bool paused) {
    if (device == nullptr || device->paused == paused) return;
    device->paused = paused;
    device->stillSinceNs = 0;
    if (device->handle != nullptr) {
        // The device keeps what it holds and its position stands until it is restarted; with
        // nothing queued yet, a later write waits for the restart.
        if (paused) {
            waveOutPause(device->handle);
        } else {
            waveOutRestart(device->handle);
        }
        return;
    }
    const int64_t start = device->silentStart.load();
    const int64_t now = steadyNowNs();
    if (paused && start >= 0) {
        // The clock holds where it stands. A reader that read the clock just before may have
        // seen a frame more; the playback keeps the highest it saw.
        device->position.store(static_cast<uint64_t>(framesInNs(now - start, device->rate) * kWaveFrameBytes));
        device->silentStart.store(kSilentClockHeld);
    } else if (!paused && start == kSilentClockHeld) {
        // Runs on from where it held: as if started as long ago as the held frames last.
        const auto frames = static_cast<int64_t>(device->position.load()) / kWaveFrameBytes;
        device->silentStart.store(now - nsForFrames(frames, device->rate));
    }
}

bool isWaveDeviceHeld(WaveDevice* device) {
    if (device == nullptr || !device->paused) return false;
    // The stand-in's clock stops at once.
    if (device->handle == nullptr) return true;
    const uint64_t position = waveDevicePosition(device);
    const int64_t now = steadyNowNs();
    if (device->stillSinceNs == 0 || position != device->stillAt) {
        device->stillAt = position;
        device->stillSinceNs = now;
    }
    return now - device->stillSinceNs >= kStillForNs;
}

}  // namespace gf
