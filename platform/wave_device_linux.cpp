// The wave device on Linux: PulseAudio (or PipeWire) by default, an SDL2 driver when one is
// named in SDL_AUDIODRIVER, and a silent stand-in paced by the clock when neither opens. With
// no sound server nothing else is tried, so no sound library writes its own complaints to
// the user's terminal.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/wave_device.h"
#include "platform/wave_device_backends.h"
#include "platform/wave_device_start.h"

namespace gf {

struct WaveDevice {
    int32_t rate = 0;
    PulseOutput* pulse = nullptr;
    SdlOutput* sdl = nullptr;  // at most one of the two
    DeviceFeed feed;
    std::atomic<int64_t> pinnedPosition{-1};
    std::atomic<int64_t> pinnedTaken{-1};
    bool paused = false;  // the thread that started the loop only
    // Why it plays silently ("" while it has an output), and whether it keeps that to itself.
    std::string silentReason;
    bool quiet = false;
};

namespace {

void goSilent(WaveDevice* device, const std::string& why) {
    device->silentReason = why;
    if (device->quiet) return;
    std::fprintf(stderr, "%s: no audio device (%s); playing silently\n", program_invocation_short_name, why.c_str());
    std::fflush(stderr);
}

// The silent stand-in's clock: the position follows real time from now, nothing to take.
void startSilentClock(WaveDevice* device) {
    const int64_t now = steadyNowNs();
    resetDevicePosition(device->feed.position, device->rate, now);
    publishDevicePosition(device->feed.position, 0, device->paused ? 0 : kUnlimitedTaken, now);
}

WaveDevice* openDevice(int32_t rate, bool quiet) {
    auto* device = new WaveDevice;
    device->rate = rate;
    device->quiet = quiet;
    resetDevicePosition(device->feed.position, rate, steadyNowNs());
    std::string why;
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver != nullptr && *driver != '\0') {
        device->sdl = openSdlOutput(rate, device->feed, why);
    } else {
        device->pulse = openPulseOutput(rate, device->feed, why);
    }
    if (device->pulse == nullptr && device->sdl == nullptr) goSilent(device, why);
    return device;
}

}  // namespace

WaveDevice* openWaveDevice(int32_t rate) { return openDevice(rate, false); }

WaveDevice* openQuietWaveDevice(int32_t rate) { return openDevice(rate, true); }

void describeSilentDevice(const WaveDevice* device, char* text, size_t size) {
    if (text == nullptr || size == 0) return;
    text[0] = '\0';
    if (device != nullptr && !isAudibleDevice(device)) std::snprintf(text, size, "%s", device->silentReason.c_str());
}

void playLooping(WaveDevice* device, const int16_t* buffer, uint32_t bytes) {
    if (device == nullptr || buffer == nullptr) return;
    std::string why;
    if (device->pulse != nullptr && !startPulseOutput(device->pulse, buffer, bytes, device->paused, why)) {
        // The server answered but gives no stream: go on in silence, and say so once.
        closePulseOutput(device->pulse);
        device->pulse = nullptr;
        goSilent(device, why);
    }
    if (device->sdl != nullptr) startSdlOutput(device->sdl, buffer, bytes, device->paused, why);
    if (device->pulse == nullptr && device->sdl == nullptr) startSilentClock(device);
}

uint64_t waveDevicePosition(WaveDevice* device) {
    if (device == nullptr) return 0;
    const int64_t pinned = device->pinnedPosition.load(std::memory_order_acquire);
    if (pinned >= 0) return static_cast<uint64_t>(pinned);
    return readDevicePosition(device->feed.position, steadyNowNs());
}

uint64_t waveDeviceTakenPosition(WaveDevice* device) {
    if (device == nullptr) return 0;
    const int64_t pinned = device->pinnedTaken.load(std::memory_order_acquire);
    if (pinned >= 0) return static_cast<uint64_t>(pinned);
    // Taken first: the audible count read after it can only be as high. The silent stand-in,
    // and an output whose server went away, take nothing: they go by the clock alone.
    const auto taken = static_cast<uint64_t>(device->feed.loop.takenCount.load(std::memory_order_acquire));
    return std::max(taken, readDevicePosition(device->feed.position, steadyNowNs()));
}

bool watchDeviceTakes(WaveDevice* device, WakeableSleep* sleep) {
    if (device == nullptr) return false;
    device->feed.loop.takeWatcher.store(sleep, std::memory_order_release);
    return isAudibleDevice(device);
}

void publishBufferWrites(WaveDevice* device) {
    if (device != nullptr) publishDeviceLoopWrites(device->feed.loop);
}

void resetWaveDevice(WaveDevice* device) {
    if (device == nullptr) return;
    stopPulseOutput(device->pulse);
    stopSdlOutput(device->sdl);
    resetDevicePosition(device->feed.position, device->rate, steadyNowNs());
}

void pauseWaveDevice(WaveDevice* device, bool paused) {
    if (device == nullptr) return;
    device->paused = paused;
    if (device->pulse != nullptr) {
        pausePulseOutput(device->pulse, paused);
    } else if (device->sdl != nullptr) {
        pauseSdlOutput(device->sdl, paused);
    } else {
        // The silent stand-in: its clock holds, then runs on from where it held.
        const int64_t now = steadyNowNs();
        const auto at = static_cast<int64_t>(readDevicePosition(device->feed.position, now));
        publishDevicePosition(device->feed.position, at, paused ? at : kUnlimitedTaken, now);
    }
}

bool isWaveDeviceHeld(WaveDevice* device) {
    if (device == nullptr || !device->paused) return false;
    return device->pulse == nullptr || isPulseOutputHeld(device->pulse);
}

void setWaveDeviceVolume(WaveDevice* device, int32_t percent) {
    if (device == nullptr) return;
    const int32_t clamped = std::clamp(percent, 0, 100);
    device->feed.loop.gain.store(clamped * kUnityLoopGain / 100, std::memory_order_relaxed);
}

int32_t closeWaveDevice(WaveDevice* device) {
    if (device == nullptr) return kInvalidDeviceStatus;
    closePulseOutput(device->pulse);
    closeSdlOutput(device->sdl);
    delete device;
    return 0;
}

bool isAudibleDevice(const WaveDevice* device) {
    return device != nullptr && (device->pulse != nullptr || device->sdl != nullptr);
}

void pinWaveDevicePosition(WaveDevice* device, int64_t bytes, int64_t takenBytes) {
    if (device == nullptr) return;
    device->pinnedTaken.store(bytes < 0 ? -1 : std::max(bytes, takenBytes), std::memory_order_release);
    device->pinnedPosition.store(bytes < 0 ? -1 : bytes, std::memory_order_release);
}

int64_t waveDeviceFirstDataNs(WaveDevice* device) {
    if (device == nullptr || !isAudibleDevice(device)) return 0;
    return device->feed.loop.firstTakeNs.load(std::memory_order_relaxed);
}

}  // namespace gf
