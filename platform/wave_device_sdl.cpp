// The wave device's SDL2 output, for a driver chosen through SDL_AUDIODRIVER (dummy, disk,
// alsa, ...). SDL pulls audio through a callback, which copies from the looping buffer. What
// is audible lags what was taken by what the device still holds: SDL's buffer and what the
// driver has queued before it, and more when the device fills its queue in a burst at the
// start, which shows as data taken ahead of real time.
#include <SDL.h>

#include <algorithm>
#include <cerrno>

#include "platform/thread_priority.h"
#include "platform/wave_device_backends.h"

namespace gf {

namespace {

// 1024 frames (23 ms at 44100 Hz) a callback: a driver queue that rides out a late wake-up.
constexpr Uint16 kDeviceFrames = 1024;

}  // namespace

struct SdlOutput {
    int32_t rate = 0;
    DeviceFeed* feed = nullptr;
    SDL_AudioDeviceID id = 0;
    // Held at least after a callback: SDL's buffer just filled and about half a buffer queued
    // before it by the driver.
    int64_t minimumHeldBytes = 0;
    // Callback side only (set while it cannot run).
    bool feederRaised = false;
    int64_t playStartNs = 0;
    int64_t heldBytes = 0;
};

namespace {

void fillFromLoop(void* userdata, Uint8* stream, int len) {
    auto* output = static_cast<SdlOutput*>(userdata);
    if (!output->feederRaised) {
        raisePriorityAndPinCurrentThread();
        output->feederRaised = true;
    }
    const int64_t now = steadyNowNs();
    DeviceLoop& loop = output->feed->loop;
    takeFromDeviceLoop(loop, stream, static_cast<size_t>(len), now);
    // Nothing can have been heard before the start: data taken beyond real time is held.
    constexpr int64_t kBurstWindowNs = 500'000'000;
    if (now - output->playStartNs < kBurstWindowNs) {
        const int64_t ahead = loop.taken - framesInNs(now - output->playStartNs, output->rate) * kWaveFrameBytes;
        output->heldBytes = std::max(output->heldBytes, ahead);
    }
    publishDevicePosition(output->feed->position, loop.taken - output->heldBytes, loop.taken, now);
}

}  // namespace

SdlOutput* openSdlOutput(int32_t rate, DeviceFeed& feed, std::string& error) {
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, program_invocation_short_name);
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    auto* output = new SdlOutput;
    output->rate = rate;
    output->feed = &feed;
    SDL_AudioSpec want{};
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.callback = fillFromLoop;
    want.userdata = output;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware wants, our format stays.
    output->id = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (output->id == 0) {
        error = SDL_GetError();
        delete output;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    const int64_t bufferFrames = have.samples;
    output->minimumHeldBytes = (bufferFrames + bufferFrames / 2) * kWaveFrameBytes;
    return output;
}

bool startSdlOutput(SdlOutput* output, const int16_t* buffer, uint32_t bytes, bool paused, std::string&) {
    SDL_PauseAudioDevice(output->id, 1);
    // Paused and locked: the callback is not running.
    SDL_LockAudioDevice(output->id);
    startDeviceLoop(output->feed->loop, buffer, bytes);
    output->playStartNs = steadyNowNs();
    output->heldBytes = output->minimumHeldBytes;
    resetDevicePosition(output->feed->position, output->rate, output->playStartNs);
    SDL_UnlockAudioDevice(output->id);
    if (!paused) SDL_PauseAudioDevice(output->id, 0);
    return true;
}

void stopSdlOutput(SdlOutput* output) {
    if (output == nullptr) return;
    // Pausing waits for a running callback to finish and keeps it from being called again.
    SDL_PauseAudioDevice(output->id, 1);
    SDL_LockAudioDevice(output->id);
    stopDeviceLoop(output->feed->loop);
    SDL_UnlockAudioDevice(output->id);
}

void pauseSdlOutput(SdlOutput* output, bool paused) {
    if (output == nullptr) return;
    if (paused) {
        SDL_PauseAudioDevice(output->id, 1);
        // No callback runs now: hold the position where the music stands.
        SDL_LockAudioDevice(output->id);
        const int64_t now = steadyNowNs();
        const auto at = static_cast<int64_t>(readDevicePosition(output->feed->position, now));
        publishDevicePosition(output->feed->position, at, at, now);
        SDL_UnlockAudioDevice(output->id);
    } else {
        // Nothing taken yet (it started paused): the start's burst is judged from now.
        SDL_LockAudioDevice(output->id);
        if (output->feed->loop.taken == 0) output->playStartNs = steadyNowNs();
        SDL_UnlockAudioDevice(output->id);
        SDL_PauseAudioDevice(output->id, 0);
    }
}

void closeSdlOutput(SdlOutput* output) {
    if (output == nullptr) return;
    SDL_CloseAudioDevice(output->id);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    delete output;
}

}  // namespace gf
