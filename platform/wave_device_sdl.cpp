// The wave device over SDL2 audio. SDL pulls audio through a callback; the callback copies
// from the looping buffer and counts what it has taken. What is audible lags that count by
// what the device still holds: at least SDL's own device buffer, and more when the device
// fills its queue in a burst at the start, which shows as data taken ahead of real time.
// The position subtracts that and moves on in real time between callbacks, never beyond
// what has been taken.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>

#include "platform/wave_device.h"

namespace gf {

namespace {

using Clock = std::chrono::steady_clock;

// Small device buffer: 512 frames is 11.6 ms at 44100 Hz, well inside the ring's headroom.
constexpr Uint16 kDeviceFrames = 512;
constexpr int64_t kBytesPerFrame = 4;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// Whole frames in `ns` nanoseconds at `rate`, without overflow for any run length.
int64_t framesIn(int64_t ns, int64_t rate) {
    constexpr int64_t kNsPerSecond = 1'000'000'000;
    return (ns / kNsPerSecond) * rate + (ns % kNsPerSecond) * rate / kNsPerSecond;
}

}  // namespace

struct WaveDevice {
    SDL_AudioDeviceID id = 0;  // 0: the silent stand-in
    int64_t rate = 0;
    int64_t sdlBufferBytes = 0;  // SDL's device buffer: held at least, after a callback

    // Handed to the callback with release, read there with acquire; null while stopped.
    std::atomic<const uint8_t*> buffer{nullptr};
    uint32_t bufferBytes = 0;
    uint32_t readOffset = 0;   // callback side only; set while the callback cannot run
    int64_t playStartNs = 0;   // callback side only, like readOffset

    // What the device holds after a callback; grows while the start burst shows.
    std::atomic<int64_t> heldBytes{0};

    std::atomic<int64_t> takenBytes{0};        // written by the callback only
    std::atomic<int64_t> lastCallbackNs{0};    // written by the callback only
    std::atomic<uint32_t> publishedWrites{0};  // written by the one rendering thread only

    // Silent stand-in: the start of the loop, or -1 while stopped.
    std::atomic<int64_t> silentStartNs{-1};

    std::atomic<int64_t> pinnedPosition{-1};
};

namespace {

void fillFromBuffer(void* userdata, Uint8* stream, int len) {
    auto* device = static_cast<WaveDevice*>(userdata);
    const uint8_t* buffer = device->buffer.load(std::memory_order_acquire);
    if (buffer == nullptr || device->bufferBytes == 0) {
        std::memset(stream, 0, static_cast<size_t>(len));
        return;
    }
    (void)device->publishedWrites.load(std::memory_order_acquire);
    uint32_t offset = device->readOffset;
    auto left = static_cast<uint32_t>(len);
    while (left > 0) {
        const uint32_t n = std::min(left, device->bufferBytes - offset);
        std::memcpy(stream, buffer + offset, n);
        stream += n;
        left -= n;
        offset += n;
        if (offset == device->bufferBytes) offset = 0;
    }
    device->readOffset = offset;

    const int64_t now = nowNs();
    const int64_t taken = device->takenBytes.load(std::memory_order_relaxed) + len;
    // Nothing can have been heard before the start: data taken beyond real time is held.
    constexpr int64_t kBurstWindowNs = 500'000'000;
    if (now - device->playStartNs < kBurstWindowNs) {
        const int64_t ahead = taken - framesIn(now - device->playStartNs, device->rate) * kBytesPerFrame;
        if (ahead > device->heldBytes.load(std::memory_order_relaxed))
            device->heldBytes.store(ahead, std::memory_order_relaxed);
    }
    device->lastCallbackNs.store(now, std::memory_order_relaxed);
    // Release: whoever sees the new count may rewrite what was just copied.
    device->takenBytes.store(taken, std::memory_order_release);
}

}  // namespace

WaveDevice* openWaveDevice(int32_t rate) {
    auto* device = new WaveDevice;
    device->rate = rate;

    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, program_invocation_short_name);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        SDL_AudioSpec want{};
        want.freq = rate;
        want.format = AUDIO_S16LSB;
        want.channels = 2;
        want.samples = kDeviceFrames;
        want.callback = fillFromBuffer;
        want.userdata = device;
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts to whatever the hardware wants, our format stays.
        device->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device->id != 0) {
            device->sdlBufferBytes = have.size != 0 ? static_cast<int64_t>(have.size)
                                                  : static_cast<int64_t>(have.samples) * kBytesPerFrame;
            return device;
        }
    }
    std::fprintf(stderr, "%s: no audio device (%s); playing silently\n", program_invocation_short_name,
                 SDL_GetError());
    std::fflush(stderr);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return device;
}

void playLooping(WaveDevice* device, const int16_t* buffer, uint32_t bytes) {
    if (device == nullptr || buffer == nullptr) return;
    if (device->id == 0) {
        device->silentStartNs.store(nowNs(), std::memory_order_relaxed);
        return;
    }
    // The device is paused (just opened, or reset), so the callback is not running.
    SDL_LockAudioDevice(device->id);
    device->bufferBytes = bytes - bytes % kBytesPerFrame;
    device->readOffset = 0;
    device->takenBytes.store(0, std::memory_order_relaxed);
    device->heldBytes.store(device->sdlBufferBytes, std::memory_order_relaxed);
    device->playStartNs = nowNs();
    device->lastCallbackNs.store(device->playStartNs, std::memory_order_relaxed);
    device->buffer.store(reinterpret_cast<const uint8_t*>(buffer), std::memory_order_release);
    SDL_UnlockAudioDevice(device->id);
    SDL_PauseAudioDevice(device->id, 0);
}

uint32_t waveDevicePosition(WaveDevice* device) {
    if (device == nullptr) return 0;
    const int64_t pinned = device->pinnedPosition.load(std::memory_order_acquire);
    if (pinned >= 0) return static_cast<uint32_t>(pinned);
    if (device->id == 0) {
        const int64_t start = device->silentStartNs.load(std::memory_order_relaxed);
        if (start < 0) return 0;
        return static_cast<uint32_t>(framesIn(nowNs() - start, device->rate) * kBytesPerFrame);
    }
    const int64_t taken = device->takenBytes.load(std::memory_order_acquire);
    if (taken == 0) return 0;
    // What the device held after the last callback drains in real time.
    const int64_t held = device->heldBytes.load(std::memory_order_relaxed);
    const int64_t since = nowNs() - device->lastCallbackNs.load(std::memory_order_relaxed);
    const int64_t drained =
        std::clamp<int64_t>(framesIn(std::max<int64_t>(since, 0), device->rate) * kBytesPerFrame, 0, held);
    return static_cast<uint32_t>(std::max<int64_t>(taken - held + drained, 0));
}

void publishBufferWrites(WaveDevice* device) {
    if (device == nullptr) return;
    device->publishedWrites.store(device->publishedWrites.load(std::memory_order_relaxed) + 1,
                                  std::memory_order_release);
}

void resetWaveDevice(WaveDevice* device) {
    if (device == nullptr) return;
    if (device->id == 0) {
        device->silentStartNs.store(-1, std::memory_order_relaxed);
        return;
    }
    // Pausing waits for a running callback to finish and keeps it from being called again.
    SDL_PauseAudioDevice(device->id, 1);
    SDL_LockAudioDevice(device->id);
    device->buffer.store(nullptr, std::memory_order_relaxed);
    device->takenBytes.store(0, std::memory_order_relaxed);
    SDL_UnlockAudioDevice(device->id);
}

int32_t closeWaveDevice(WaveDevice* device) {
    if (device == nullptr) return kInvalidDeviceStatus;
    if (device->id != 0) {
        SDL_CloseAudioDevice(device->id);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    delete device;
    return 0;
}

bool isAudibleDevice(const WaveDevice* device) { return device != nullptr && device->id != 0; }

void pinWaveDevicePosition(WaveDevice* device, int64_t bytes) {
    if (device == nullptr) return;
    device->pinnedPosition.store(bytes < 0 ? -1 : bytes, std::memory_order_release);
}

}  // namespace gf
