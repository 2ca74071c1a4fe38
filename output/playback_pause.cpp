#include "output/playback_pause.h"

#include "output/output_device.h"
#include "output/playback.h"
#include "platform/render_thread.h"
#include "platform/wave_device.h"

namespace gf {

namespace {

// How long a resume waits, in milliseconds, for the music to sound again: a sound server first
// plays out the silence it was given while paused (its queue, 100 ms, and a request, 40 ms).
constexpr int kResumeWaitMs = 300;

}  // namespace

void pausePlayback(bool paused) {
    if (currentSong == nullptr) return;
    // Paused, the device's position stops where what it took ends, and the queries' clock,
    // which never runs past that, with it.
    const uint64_t heldAt = waveDevicePosition(waveOut);
    pauseWaveDevice(waveOut, paused);
    if (paused) return;
    // Until the device's position moves again the render thread takes it for standing still;
    // then it is asked to look, and the queries run on from its look.
    static WakeableSleep shortWait;
    armSleep(shortWait);
    for (int i = 0; i < kResumeWaitMs && waveDevicePosition(waveOut) <= heldAt; ++i) {
        sleepUnlessWoken(shortWait, 1'000'000);
    }
    const uint64_t frame = playingFrameNumber();
    nudgeRenderThread();
    for (int i = 0; i < kResumeWaitMs && playingFrameNumber() <= frame; ++i) sleepUnlessWoken(shortWait, 1'000'000);
}

bool isPlaybackHeld() { return currentSong != nullptr && isWaveDeviceHeld(waveOut); }

}  // namespace gf
