// The audible position of a wave device: published by the thread that feeds the device, read
// by any thread. Between two readings of the device it moves on in real time, never beyond
// what the device has taken from the buffer, and no reading is ever lower than one handed out
// before, whatever the device reported.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/monotonic_clock.h"

namespace gf {

inline constexpr int64_t kWaveFrameBytes = 4;  // 16-bit stereo
// A ceiling for a device that takes nothing from a buffer (the silent stand-in, a lost
// connection): the position then follows the clock alone.
inline constexpr int64_t kUnlimitedTaken = INT64_MAX / 2;

struct DevicePosition {
    std::atomic<int64_t> rate{0};  // frames per second
    // The last reading of the device, as one snapshot guarded by a sequence count (odd while
    // the one writer changes it).
    std::atomic<uint32_t> sequence{0};
    std::atomic<int64_t> audibleBytes{0};
    std::atomic<int64_t> takenBytes{0};
    std::atomic<int64_t> atNs{0};
    // The highest position handed out; readers only ever raise it.
    std::atomic<int64_t> reported{0};
};

// Starts the count again at 0 with nothing taken; only while no thread publishes. A thread
// reading meanwhile gets the old position or 0.
void resetDevicePosition(DevicePosition& position, int64_t rate, int64_t nowNs);

// The one feeding thread's reading: `audibleBytes` were audible at `nowNs` and `takenBytes`
// had been taken from the buffer (its copies done before this call). The audible count is
// held to what was taken.
void publishDevicePosition(DevicePosition& position, int64_t audibleBytes, int64_t takenBytes, int64_t nowNs);

// Bytes audible at `nowNs` (whole frames): the last reading moved on in real time, at most what
// was taken, and never lower than a value returned before. Any thread, any time.
uint64_t readDevicePosition(DevicePosition& position, int64_t nowNs);

// Whole frames in `ns` nanoseconds at `rate`, without overflow for any run length.
int64_t framesInNs(int64_t ns, int64_t rate);

}  // namespace gf
