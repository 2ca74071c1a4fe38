// The waveOut device without a sound output (Wine with its audio drivers off): it says so
// once (or, opened quietly, keeps the reason) and stands in with a silent device whose position
// keeps real time, and holds while paused. With one, the position grows in whole frames and a
// reset brings it back to 0.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/wave_device.h"

namespace gf {
namespace {

constexpr int32_t kRate = 44100;

TEST(WinmmWaveDevice, PositionKeepsTimeFromPlayToReset) {
    testing::internal::CaptureStderr();
    WaveDevice* device = openWaveDevice(kRate);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(device, nullptr);
    if (!isAudibleDevice(device)) {
        EXPECT_EQ(said.rfind("glimmerfen: no audio device (waveOutOpen error ", 0), 0u) << said;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line only: " << said;
    }
    Sleep(10);
    EXPECT_EQ(waveDevicePosition(device), 0u) << "nothing played yet";

    std::vector<int16_t> ring(5304 * 2);
    const ULONGLONG start = GetTickCount64();
    playLooping(device, ring.data(), static_cast<uint32_t>(ring.size() * 2));
    uint64_t previous = 0;
    for (int i = 0; i < 30; ++i) {
        Sleep(10);
        const uint64_t position = waveDevicePosition(device);
        EXPECT_GE(position, previous);
        EXPECT_EQ(position % 4, 0u);
        previous = position;
    }
    const double seconds = static_cast<double>(GetTickCount64() - start) / 1000.0;
    EXPECT_GT(previous, 0u);
    // Within the timer's coarseness of real time (a real device may run ahead by its buffer).
    EXPECT_LE(static_cast<double>(previous), (seconds + 0.2) * kRate * 4);

    resetWaveDevice(device);
    EXPECT_EQ(waveDevicePosition(device), 0u);
    EXPECT_EQ(closeWaveDevice(device), 0);
}

// Opened quietly (for the library) it writes nothing, and tells the reason that the printing
// open puts in its line.
TEST(WinmmWaveDevice, QuietOpenSaysNothingAndKeepsTheReason) {
    testing::internal::CaptureStderr();
    WaveDevice* quiet = openQuietWaveDevice(kRate);
    const std::string quietSaid = testing::internal::GetCapturedStderr();
    char reason[64];
    describeSilentDevice(quiet, reason, sizeof reason);
    char cut[6];
    describeSilentDevice(quiet, cut, sizeof cut);
    const bool audible = isAudibleDevice(quiet);
    EXPECT_EQ(closeWaveDevice(quiet), 0);
    EXPECT_EQ(quietSaid, "");
    if (audible) {
        EXPECT_STREQ(reason, "");
        return;
    }
    EXPECT_EQ(std::string(reason).rfind("waveOutOpen error ", 0), 0u) << reason;
    EXPECT_STREQ(cut, "waveO") << "cut to fit, ended";

    testing::internal::CaptureStderr();
    WaveDevice* loud = openWaveDevice(kRate);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(closeWaveDevice(loud), 0);
    EXPECT_EQ(said, std::string("glimmerfen: no audio device (") + reason + "); playing silently\n");
}

// Paused while the loop plays, or before it starts: the position holds (the device's own count
// under waveOutPause, or the stand-in's clock) and, resumed, goes on from there. A reset ends the
// hold with the loop.
TEST(WinmmWaveDevice, PauseHoldsThePositionAndResumeGoesOnFromIt) {
    for (const bool beforeStart : {false, true}) {
        SCOPED_TRACE(beforeStart ? "paused before the start" : "paused while playing");
        testing::internal::CaptureStderr();
        WaveDevice* device = openQuietWaveDevice(kRate);
        testing::internal::GetCapturedStderr();
        std::vector<int16_t> ring(5304 * 2);
        if (beforeStart) pauseWaveDevice(device, true);
        playLooping(device, ring.data(), static_cast<uint32_t>(ring.size() * 2));
        if (!beforeStart) {
            while (waveDevicePosition(device) == 0) Sleep(1);
            pauseWaveDevice(device, true);
        }
        // A real device first plays out what it holds.
        const ULONGLONG paused = GetTickCount64();
        while (!isWaveDeviceHeld(device) && GetTickCount64() < paused + 5000) Sleep(1);
        ASSERT_TRUE(isWaveDeviceHeld(device));
        const uint64_t held = waveDevicePosition(device);
        if (beforeStart) {
            EXPECT_EQ(held, 0u);
        } else {
            EXPECT_GT(held, 0u);
        }
        Sleep(300);  // what is tested: time passing while paused
        EXPECT_EQ(waveDevicePosition(device), held);
        EXPECT_EQ(waveDeviceTakenPosition(device), held);
        EXPECT_TRUE(isWaveDeviceHeld(device));

        pauseWaveDevice(device, false);
        EXPECT_FALSE(isWaveDeviceHeld(device));
        const ULONGLONG resumed = GetTickCount64();
        uint64_t after = held;
        while ((after = waveDevicePosition(device)) == held && GetTickCount64() < resumed + 5000) Sleep(1);
        const ULONGLONG ms = GetTickCount64() - resumed;
        EXPECT_GT(after, held);
        // Paused 300 ms at least; a device's count may move in steps of 100 ms.
        EXPECT_LE(after - held, (ms + 150) * kRate / 1000 * 4) << "on from where it held, not from the clock";

        // Paused again and reset: nothing plays, and a resume starts no clock of its own.
        pauseWaveDevice(device, true);
        resetWaveDevice(device);
        EXPECT_EQ(waveDevicePosition(device), 0u);
        pauseWaveDevice(device, false);
        Sleep(20);  // what is tested: time passing with no loop
        EXPECT_EQ(waveDevicePosition(device), 0u);
        EXPECT_EQ(closeWaveDevice(device), 0);
    }
}

TEST(WinmmWaveDevice, PinnedPositionAndClosingNothing) {
    WaveDevice* device = openWaveDevice(kRate);
    pinWaveDevicePosition(device, 5'000'000'000);
    EXPECT_EQ(waveDevicePosition(device), 5'000'000'000u);
    pinWaveDevicePosition(device, -1);
    EXPECT_EQ(waveDevicePosition(device), 0u);
    EXPECT_EQ(closeWaveDevice(device), 0);
    EXPECT_EQ(closeWaveDevice(nullptr), kInvalidDeviceStatus);
    EXPECT_EQ(waveDevicePosition(nullptr), 0u);
}

}  // namespace
}  // namespace gf
