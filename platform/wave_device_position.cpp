#include "platform/wave_device_position.h"

#include <algorithm>

namespace gf {

int64_t framesInNs(int64_t ns, int64_t rate) {
    if (ns <= 0) return 0;
    constexpr int64_t kNsPerSecond = 1'000'000'000;
    return (ns / kNsPerSecond) * rate + (ns % kNsPerSecond) * rate / kNsPerSecond;
}

void resetDevicePosition(DevicePosition& position, int64_t rate, int64_t nowNs) {
    position.rate.store(rate, std::memory_order_relaxed);
    publishDevicePosition(position, 0, 0, nowNs);
    position.reported.store(0, std::memory_order_release);
}

void publishDevicePosition(DevicePosition& position, int64_t audibleBytes, int64_t takenBytes, int64_t nowNs) {
    const int64_t audible = std::clamp<int64_t>(audibleBytes - audibleBytes % kWaveFrameBytes, 0, takenBytes);
    const uint32_t sequence = position.sequence.load(std::memory_order_relaxed);
    position.sequence.store(sequence + 1, std::memory_order_relaxed);
    // Release on each field: a reader that sees a new field also sees the odd count before it.
    position.audibleBytes.store(audible, std::memory_order_release);
    position.takenBytes.store(takenBytes, std::memory_order_release);
    position.atNs.store(nowNs, std::memory_order_release);
    // Release: a reader that sees this count also sees the buffer copies made before it.
    position.sequence.store(sequence + 2, std::memory_order_release);
}

uint64_t readDevicePosition(DevicePosition& position, int64_t nowNs) {
    int64_t value = -1;
    // The writer changes the snapshot within a few stores; should it be caught in the middle
    // again and again, the last value handed out stands.
    for (int attempt = 0; attempt < 64 && value < 0; ++attempt) {
        const uint32_t before = position.sequence.load(std::memory_order_acquire);
        if (before & 1) continue;
        // Acquire on each field keeps the second look at the count after them.
        const int64_t audible = position.audibleBytes.load(std::memory_order_acquire);
        const int64_t taken = position.takenBytes.load(std::memory_order_acquire);
        const int64_t atNs = position.atNs.load(std::memory_order_acquire);
        if (position.sequence.load(std::memory_order_relaxed) != before) continue;
        value = std::min(audible + framesInNs(nowNs - atNs, position.rate.load(std::memory_order_relaxed)) * kWaveFrameBytes, taken);
    }
    // Never below what any reader was given: a later snapshot may start lower than an earlier
    // one moved on in time.
    int64_t reported = position.reported.load(std::memory_order_acquire);
    while (value > reported &&
           !position.reported.compare_exchange_weak(reported, value, std::memory_order_acq_rel,
                                                    std::memory_order_acquire)) {
    }
    return static_cast<uint64_t>(std::max(value, reported));
}

}  // namespace gf
