// The waveOut device without a sound output (Wine with its audio drivers off): it says so
// once and stands in with a silent device whose position keeps real time. With one, the
// position grows in whole frames and a reset brings it back to 0.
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
