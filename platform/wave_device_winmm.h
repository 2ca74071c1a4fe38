// The waveOut device's state, shared by its program part (wave_device_winmm.cpp) and the part
// that only the library links (wave_device_winmm_library.cpp).
#pragma once

#include <windows.h>
#include <mmsystem.h>

#include <atomic>
#include <cstdint>

#include "platform/wave_device.h"

namespace gf {

// The silent stand-in's start while its clock holds (paused): its position is `position`.
inline constexpr int64_t kSilentClockHeld = -2;

struct WaveDevice {
    HWAVEOUT handle = nullptr;  // null: the silent stand-in
    MMRESULT openError = MMSYSERR_NOERROR;  // waveOutOpen's answer: why it is the stand-in, if it is
    int64_t rate = 0;
    WAVEHDR header{};
    bool queued = false;  // the header is prepared and written
    // The system's timer resolution is raised to 1 ms while the buffer plays, so that the
    // render thread's short sleeps are short.
    bool fineTimer = false;
    bool paused = false;  // the thread that starts the loop only
    // isWaveDeviceHeld's last look while paused: the position, and since when it has stood
    // there (0: no look yet).
    uint64_t stillAt = 0;
    int64_t stillSinceNs = 0;

    // The device counts bytes in 32 bits; this is the widened count as last seen. Any thread
    // may ask: the count only moves forward, by compare-and-swap. The silent stand-in keeps
    // here where its clock holds.
    std::atomic<uint64_t> position{0};

    // Silent stand-in: the clock at the start of the loop, -1 while stopped, kSilentClockHeld
    // while paused.
    std::atomic<int64_t> silentStart{-1};

    std::atomic<int64_t> pinnedPosition{-1};
    std::atomic<int64_t> pinnedTaken{-1};
};

}  // namespace gf
