// The wave device over SDL2 audio. SDL pulls audio through a callback; the callback copies
// from the looping buffer and counts what it has taken. What is audible lags that count by
// what the device still holds: SDL's own device buffer and what the server has queued
// before it, and more when the device fills its queue in a burst at the start, which shows as data
// taken ahead of real time.
// The position subtracts that and moves on in real time between callbacks, never beyond
// what has been taken.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>

#include "platform/thread_priority.h"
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
    // Held at least after a callback: SDL's device buffer just filled, and what the sound
    // server still has queued before it. SDL asks the server for a queue of its own buffer's
    // size; measured with PulseAudio it averages about half a buffer (stream and sink
    // latency), so one and a half buffers in all.
    int64_t minimumHeldBytes = 0;

    // Handed to the callback with release, read there with acquire; null while stopped.
    std::atomic<const uint8_t*> buffer{nullptr};
    uint32_t bufferBytes = 0;
    uint32_t readOffset = 0;   // callback side only; set while the callback cannot run
    bool feederRaised = false; // callback side only
    int64_t playStartNs = 0;   // callback side only, like readOffset

    // Callback side only, like readOffset.
    int64_t takenBytes = 0;
    int64_t heldBytes = 0;     // what the device holds after a callback; grows with a burst

    // The position as the last callback left it: `base` bytes at `atNs`, moving on in real
    // time but never beyond `ceiling`, what had been taken. The callback fills the slot not
    // in use and then names it, so a reader sees one whole snapshot.
    struct Snapshot {
        std::atomic<int64_t> base{0};
        std::atomic<int64_t> atNs{0};
        std::atomic<int64_t> ceiling{0};
        std::atomic<bool> catchingUp{false};  // ahead of the model: moves at 15/16 speed
    };
    Snapshot snapshots[2];
    std::atomic<uint32_t> currentSnapshot{0};

    std::atomic<uint32_t> publishedWrites{0};  // written by the one rendering thread only

    // Silent stand-in: the start of the loop, or -1 while stopped.
    std::atomic<int64_t> silentStartNs{-1};

    std::atomic<int64_t> pinnedPosition{-1};
};

namespace {

int64_t positionAt(const WaveDevice::Snapshot& snapshot, int64_t now, int64_t rate) {
    const int64_t since = std::max<int64_t>(now - snapshot.atNs.load(std::memory_order_relaxed), 0);
    int64_t frames = framesIn(since, rate);
    if (snapshot.catchingUp.load(std::memory_order_relaxed)) frames -= frames / 16;
    return std::min(snapshot.base.load(std::memory_order_relaxed) + frames * kBytesPerFrame,
                    snapshot.ceiling.load(std::memory_order_relaxed));
}

// Starts the count again from nothing; only while the callback cannot run.
void clearPosition(WaveDevice* device, int64_t now) {
    device->takenBytes = 0;
    device->heldBytes = device->minimumHeldBytes;
    for (WaveDevice::Snapshot& snapshot : device->snapshots) {
        snapshot.base.store(0, std::memory_order_relaxed);
        snapshot.atNs.store(now, std::memory_order_relaxed);
        snapshot.ceiling.store(0, std::memory_order_relaxed);
        snapshot.catchingUp.store(false, std::memory_order_relaxed);
    }
}

void fillFromBuffer(void* userdata, Uint8* stream, int len) {
    auto* device = static_cast<WaveDevice*>(userdata);
    // SDL's audio thread feeds the device: give it the render thread's priority (SDL itself
    // only renices it), so that a busy machine does not starve the device. Once.
    if (!device->feederRaised) {
        raiseCurrentThreadPriority();
        device->feederRaised = true;
    }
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
    device->takenBytes += len;
    // Nothing can have been heard before the start: data taken beyond real time is held.
    constexpr int64_t kBurstWindowNs = 500'000'000;
    if (now - device->playStartNs < kBurstWindowNs) {
        const int64_t ahead =
            device->takenBytes - framesIn(now - device->playStartNs, device->rate) * kBytesPerFrame;
        device->heldBytes = std::max(device->heldBytes, ahead);
    }
    // The position never goes back: when it has run ahead of what is taken less what is held
    // (a late callback, a larger hold), it goes on from where it is, slower, until the count
    // catches up with it.
    const uint32_t current = device->currentSnapshot.load(std::memory_order_relaxed);
    const int64_t reached = positionAt(device->snapshots[current], now, device->rate);
    const int64_t model = device->takenBytes - device->heldBytes;
    WaveDevice::Snapshot& next = device->snapshots[current ^ 1];
    next.base.store(std::max(model, reached), std::memory_order_relaxed);
    next.catchingUp.store(reached > model, std::memory_order_relaxed);
    next.atNs.store(now, std::memory_order_relaxed);
    next.ceiling.store(device->takenBytes, std::memory_order_relaxed);
    // Release: whoever sees the new snapshot may rewrite what was just copied.
    device->currentSnapshot.store(current ^ 1, std::memory_order_release);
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
            const int64_t bufferFrames = have.samples;
            device->minimumHeldBytes = (bufferFrames + bufferFrames / 2) * kBytesPerFrame;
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
    device->playStartNs = nowNs();
    clearPosition(device, device->playStartNs);
    device->buffer.store(reinterpret_cast<const uint8_t*>(buffer), std::memory_order_release);
    SDL_UnlockAudioDevice(device->id);
    SDL_PauseAudioDevice(device->id, 0);
}

uint64_t waveDevicePosition(WaveDevice* device) {
    if (device == nullptr) return 0;
    const int64_t pinned = device->pinnedPosition.load(std::memory_order_acquire);
    if (pinned >= 0) return static_cast<uint64_t>(pinned);
    if (device->id == 0) {
        const int64_t start = device->silentStartNs.load(std::memory_order_relaxed);
        if (start < 0) return 0;
        return static_cast<uint64_t>(framesIn(nowNs() - start, device->rate) * kBytesPerFrame);
    }
    const uint32_t current = device->currentSnapshot.load(std::memory_order_acquire);
    return static_cast<uint64_t>(std::max<int64_t>(positionAt(device->snapshots[current], nowNs(), device->rate), 0));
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
    clearPosition(device, nowNs());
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
