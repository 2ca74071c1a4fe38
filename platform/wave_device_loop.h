// The looping buffer as the thread that feeds a device reads it: from its first frame, round
// and round without a gap, counting what it has taken.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "platform/render_thread.h"

namespace gf {

inline constexpr int32_t kUnityLoopGain = 256;

struct DeviceLoop {
    // Set with release while the feeding thread cannot run, read there with acquire; null
    // while stopped.
    std::atomic<const uint8_t*> buffer{nullptr};
    uint32_t bytes = 0;   // whole frames
    // Feeding thread only (set while it cannot run).
    uint32_t offset = 0;
    int64_t taken = 0;
    // `taken` for the other threads: raised with release after the copies it counts; 0 while
    // stopped.
    std::atomic<int64_t> takenCount{0};
    // Nudged after each take, when set: the thread that refills the buffer.
    std::atomic<WakeableSleep*> takeWatcher{nullptr};
    // When the first bytes were taken (steady clock); 0 before. Read by any thread.
    std::atomic<int64_t> firstTakeNs{0};
    // What the takes scale the samples by, 256 = as they are (8 fractional bits).
    std::atomic<int32_t> gain{kUnityLoopGain};
    // Raised by the rendering thread after it wrote into the buffer.
    std::atomic<uint32_t> publishedWrites{0};
};

// Starts the loop on `buffer` from its first frame, nothing taken; only while the feeding
// thread cannot run.
void startDeviceLoop(DeviceLoop& loop, const int16_t* buffer, uint32_t bytes);
// Stops reading the buffer; only while the feeding thread cannot run.
void stopDeviceLoop(DeviceLoop& loop);
// Copies the next `n` bytes of the loop (whole frames) to `out`, scaled by its gain, silence
// when stopped; then publishes the count and nudges the watcher.
void takeFromDeviceLoop(DeviceLoop& loop, uint8_t* out, size_t n, int64_t nowNs);
// Makes the rendering thread's writes into the buffer visible to the next take.
void publishDeviceLoopWrites(DeviceLoop& loop);

}  // namespace gf
