#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/wave_device_loop.h"
#include "platform/wave_device_position.h"

namespace gf {

namespace {

constexpr int64_t kRate = 44100;
constexpr int64_t kMs = 1'000'000;
int64_t bytesIn(int64_t ns) { return framesInNs(ns, kRate) * kWaveFrameBytes; }

// Readings of a device as its feeding thread might publish them, each followed by reads at
// later moments: the position moves on in real time, stops at what was taken, and never goes
// back, whatever the device says.
TEST(DevicePosition, FollowsTheReadingsForwardOnly) {
    struct Step {
        const char* what;
        int64_t publishAudible;  // < 0: no reading, only a read
        int64_t publishTaken;
        int64_t atMs;
        int64_t readAtMs;
        int64_t expected;
    };
    const int64_t t0 = 1000;
    const Step steps[] = {
        {"nothing yet", -1, 0, 0, t0, 0},
        {"a reading", 4000, 20000, t0, t0, 4000},
        {"moves on in real time", -1, 0, 0, t0 + 10, 4000 + bytesIn(10 * kMs)},
        {"never beyond what was taken", -1, 0, 0, t0 + 500, 20000},
        {"a reading that steps back", 1000, 30000, t0 + 500, t0 + 500, 20000},
        {"held while real time has not passed it", -1, 0, 0, t0 + 600, 20000},
        {"moves on once it has", -1, 0, 0, t0 + 650, 1000 + bytesIn(150 * kMs)},
        {"a reading that jumps, held to what was taken", 90000, 40000, t0 + 700, t0 + 700, 40000},
        {"a stall: the server reports the same", 40000, 40000, t0 + 800, t0 + 900, 40000},
        {"audible moved, odd bytes cut to a frame", 40002, 80000, t0 + 900, t0 + 900, 40000},
    };
    DevicePosition position;
    resetDevicePosition(position, kRate, 0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.publishAudible >= 0)
            publishDevicePosition(position, step.publishAudible, step.publishTaken, step.atMs * kMs);
        EXPECT_EQ(readDevicePosition(position, step.readAtMs * kMs), static_cast<uint64_t>(step.expected));
    }
    resetDevicePosition(position, kRate, 0);
    EXPECT_EQ(readDevicePosition(position, 5000 * kMs), 0u) << "after a reset";
}

// Past 2^32 bytes (6 h 46 min) the count goes on; nothing wraps.
TEST(DevicePosition, CountsPastTwoToTheThirtyTwo) {
    DevicePosition position;
    resetDevicePosition(position, kRate, 0);
    const int64_t below = (int64_t{1} << 32) - 4 * 100;
    publishDevicePosition(position, below, below + 40000, 10 * kMs);
    EXPECT_EQ(readDevicePosition(position, 10 * kMs), static_cast<uint64_t>(below));
    EXPECT_EQ(readDevicePosition(position, 20 * kMs), static_cast<uint64_t>(below + bytesIn(10 * kMs)));
    EXPECT_GT(readDevicePosition(position, 20 * kMs), uint64_t{1} << 32);
}

TEST(DevicePosition, FramesInNanosecondsNeverOverflow) {
    EXPECT_EQ(framesInNs(0, kRate), 0);
    EXPECT_EQ(framesInNs(-5, kRate), 0);
    EXPECT_EQ(framesInNs(1'000'000'000, kRate), kRate);
    EXPECT_EQ(framesInNs(22'675, kRate), 0);  // just under one frame
    EXPECT_EQ(framesInNs(22'676, kRate), 1);
    const int64_t year = int64_t{365} * 86400 * 1'000'000'000;
    EXPECT_EQ(framesInNs(year, kRate), int64_t{365} * 86400 * kRate);
}

// One feeding thread copies from the loop and publishes while readers on other threads read:
// every reading grows, stays within what was taken, and what a reader sees as finished has
// been copied (the copies happen before the reading that covers them).
TEST(DevicePosition, ReadersOnOtherThreadsSeeWholeGrowingReadings) {
    DevicePosition position;
    resetDevicePosition(position, kRate, 0);
    DeviceLoop loop;
    std::vector<int16_t> ring(5304 * 2, 1);
    startDeviceLoop(loop, ring.data(), static_cast<uint32_t>(ring.size() * 2));
    std::atomic<bool> done{false};
    std::atomic<int64_t> published{0};
    constexpr int64_t kTakes = 20000;
    constexpr int64_t kTakeBytes = 1024 * 4;
    // Plain bytes, written by the feeder after each take's copy: a reader may look at those of
    // the takes its reading covers only because the reading is published after them.
    std::vector<uint8_t> copied(kTakes + 1, 0);
    std::thread feeder([&] {
        std::vector<uint8_t> out(kTakeBytes);
        for (int64_t i = 1; i <= kTakes; ++i) {
            takeFromDeviceLoop(loop, out.data(), out.size(), i);
            copied[static_cast<size_t>(i)] = out[0] == 1 && out[kTakeBytes - 1] == 0 ? 1 : 2;
            // Audible lags what was taken and sometimes steps back.
            const int64_t audible = loop.taken - 4 * (i % 7 == 0 ? 3000 : 1000);
            publishDevicePosition(position, audible, loop.taken, i * kMs);
            published.store(loop.taken, std::memory_order_relaxed);
        }
        done.store(true);
    });
    auto reader = [&] {
        uint64_t previous = 0;
        int64_t now = 0;
        while (!done.load()) {
            now += kMs / 3;
            const uint64_t value = readDevicePosition(position, now);
            ASSERT_GE(value, previous);
            ASSERT_EQ(value % 4, 0u);
            // The take holding the last byte heard was copied, and copied whole.
            if (value > 0) {
                ASSERT_EQ(copied[static_cast<size_t>((value - 1) / kTakeBytes + 1)], 1) << "at " << value;
            }
            previous = value;
        }
    };
    std::thread readerA(reader);
    std::thread readerB(reader);
    feeder.join();
    readerA.join();
    readerB.join();
    EXPECT_LE(readDevicePosition(position, int64_t{1} << 60), static_cast<uint64_t>(published.load()));
    EXPECT_EQ(loop.taken, kTakes * kTakeBytes);
}

}  // namespace
}  // namespace gf
