/*
 * Feeds a device from a looping buffer. A start resets the cursor and counters and stores the
 * buffer pointer last; each take copies from the cursor, wrapping at the end, until a stop nulls
 * the pointer. The cursor and running total are plain fields, so a start must not overlap a take.
 * The rendering thread's release on publishedWrites pairs with the acquire in the take, making its
 * samples visible to the copy.
 */
#include "platform/wave_device_loop.h"

#include <algorithm>
#include <cstring>

#include "platform/wave_device_position.h"

namespace gf {

void startDeviceLoop(DeviceLoop& loop, const int16_t* buffer, uint32_t bytes) {
    loop.bytes = bytes - bytes % static_cast<uint32_t>(kWaveFrameBytes);
    loop.offset = 0;
    loop.taken = 0;
    loop.takenCount.store(0, std::memory_order_relaxed);
    loop.firstTakeNs.store(0, std::memory_order_relaxed);
    // Under one frame, bytes rounds to 0; null then gives silence, where an empty loop would keep
    // the copy from ever finishing.
    loop.buffer.store(loop.bytes == 0 ? nullptr : reinterpret_cast<const uint8_t*>(buffer), std::memory_order_release);
}

void stopDeviceLoop(DeviceLoop& loop) {
    loop.buffer.store(nullptr, std::memory_order_release);
    loop.takenCount.store(0, std::memory_order_release);
}

void takeFromDeviceLoop(DeviceLoop& loop, uint8_t* out, size_t n, int64_t nowNs) {
    const uint8_t* buffer = loop.buffer.load(std::memory_order_acquire);
    if (buffer == nullptr) {
        // Silence leaves the counts alone and nudges nobody.
        std::memset(out, 0, n);
        return;
    }
    (void)loop.publishedWrites.load(std::memory_order_acquire);
    if (loop.taken == 0 && n > 0) loop.firstTakeNs.store(nowNs, std::memory_order_relaxed);
    uint8_t* const first = out;
    size_t left = n;
    while (left > 0) {
        // With bytes 4096, offset 4000 and n 200, this copies 96 bytes, then 104 from the start.
        const size_t part = std::min<size_t>(left, loop.bytes - loop.offset);
        std::memcpy(out, buffer + loop.offset, part);
        out += part;
        left -= part;
        loop.offset += static_cast<uint32_t>(part);
        if (loop.offset == loop.bytes) loop.offset = 0;
    }
    const int32_t gain = loop.gain.load(std::memory_order_relaxed);
    if (gain != kUnityLoopGain) {
        // Byte-wise, like the copy: the device's memory need not be aligned for int16_t.
        for (size_t i = 0; i + 1 < n; i += 2) {
            const auto sample = static_cast<int16_t>(first[i] | first[i + 1] << 8);
            // Gain 128 turns -1000 into -500; the shift rounds down, so -1 stays -1.
            const auto scaled = static_cast<uint16_t>((sample * gain) >> 8);
            first[i] = static_cast<uint8_t>(scaled);
            first[i + 1] = static_cast<uint8_t>(scaled >> 8);
        }
    }
    loop.taken += static_cast<int64_t>(n);
    // Release: a thread that sees the count has the copies behind it, and may rewrite that part.
    loop.takenCount.store(loop.taken, std::memory_order_release);
    if (WakeableSleep* watcher = loop.takeWatcher.load(std::memory_order_acquire)) nudgeSleep(*watcher);
}

void publishDeviceLoopWrites(DeviceLoop& loop) {
    // One rendering thread: a plain increment published with release.
    loop.publishedWrites.store(loop.publishedWrites.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

}  // namespace gf
