#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/render_thread.h"
#include "platform/wave_device.h"
#include "platform/wave_device_loop.h"
#include "tests/temp_path.h"

namespace gf {
namespace {

using namespace std::chrono_literals;

constexpr int32_t kRate = 44100;

TEST(WaveDevice, SilentStandInSaysSoOnceAndKeepsRealTime) {
    setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1);
    testing::internal::CaptureStderr();
    WaveDevice* device = openWaveDevice(kRate);
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_NE(device, nullptr);
    EXPECT_FALSE(isAudibleDevice(device));
    EXPECT_NE(said.find("no audio device ("), std::string::npos) << said;
    EXPECT_NE(said.find("); playing silently\n"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line only: " << said;

    // Nothing played yet: the position stays at 0.
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(waveDevicePosition(device), 0u);

    std::vector<int16_t> ring(5304 * 2);
    const auto start = std::chrono::steady_clock::now();
    playLooping(device, ring.data(), static_cast<uint32_t>(ring.size() * 2));
    std::this_thread::sleep_for(40ms);
    const uint64_t position = waveDevicePosition(device);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(position % 4, 0u);
    EXPECT_GE(position, 40u * kRate * 4 / 1000);
    EXPECT_LE(position, static_cast<uint64_t>(std::chrono::duration<double>(elapsed).count() * kRate * 4) + 4);

    resetWaveDevice(device);
    EXPECT_EQ(waveDevicePosition(device), 0u);
    EXPECT_EQ(closeWaveDevice(device), 0);
}

// With no sound server and no SDL driver asked for, the device says so in its one line and
// nothing else reaches standard error: no sound library is tried behind the server's back.
TEST(WaveDevice, NoSoundServerGivesOneLineAndNothingElse) {
    unsetenv("SDL_AUDIODRIVER");
    const std::string server = "unix:" + tempPath("gf_no_such_sound_server");
    setenv("PULSE_SERVER", server.c_str(), 1);
    testing::internal::CaptureStderr();
    WaveDevice* device = openWaveDevice(kRate);
    const bool audible = isAudibleDevice(device);
    std::vector<int16_t> ring(5304 * 2);
    playLooping(device, ring.data(), static_cast<uint32_t>(ring.size() * 2));
    std::this_thread::sleep_for(10ms);
    const uint64_t position = waveDevicePosition(device);
    resetWaveDevice(device);
    EXPECT_EQ(closeWaveDevice(device), 0);
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("PULSE_SERVER");
    EXPECT_FALSE(audible);
    EXPECT_NE(said.find("no audio device (PulseAudio: "), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line only: " << said;
    EXPECT_GT(position, 0u) << "the silent stand-in keeps time";
}

// Opened quietly (for the library), a device that falls back to silence writes nothing, and
// tells the reason the printing open puts in its line: with SDL's driver or with no server.
TEST(WaveDevice, QuietOpenSaysNothingAndKeepsTheReason) {
    const std::string server = "unix:" + tempPath("gf_no_such_sound_server");
    struct Case {
        const char* driver;  // SDL_AUDIODRIVER, null for the sound server
        const char* reasonStart;
    };
    for (const Case c : {Case{"no-such-audio-driver", ""}, Case{nullptr, "PulseAudio: "}}) {
        SCOPED_TRACE(c.driver != nullptr ? c.driver : "no sound server");
        if (c.driver != nullptr) {
            setenv("SDL_AUDIODRIVER", c.driver, 1);
        } else {
            unsetenv("SDL_AUDIODRIVER");
            setenv("PULSE_SERVER", server.c_str(), 1);
        }
        testing::internal::CaptureStderr();
        WaveDevice* quiet = openQuietWaveDevice(kRate);
        std::vector<int16_t> ring(5304 * 2);
        playLooping(quiet, ring.data(), static_cast<uint32_t>(ring.size() * 2));
        const std::string quietSaid = testing::internal::GetCapturedStderr();
        char reason[256];
        describeSilentDevice(quiet, reason, sizeof reason);
        char cut[8];
        describeSilentDevice(quiet, cut, sizeof cut);
        EXPECT_FALSE(isAudibleDevice(quiet));
        resetWaveDevice(quiet);
        EXPECT_EQ(closeWaveDevice(quiet), 0);

        testing::internal::CaptureStderr();
        WaveDevice* loud = openWaveDevice(kRate);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(closeWaveDevice(loud), 0);
        unsetenv("PULSE_SERVER");

        EXPECT_EQ(quietSaid, "");
        EXPECT_EQ(std::string(reason).rfind(c.reasonStart, 0), 0u) << reason;
        EXPECT_GT(std::strlen(reason), std::strlen(c.reasonStart)) << reason;
        EXPECT_EQ(std::strchr(reason, '\n'), nullptr) << reason;
        EXPECT_NE(said.find(std::string("no audio device (") + reason + "); playing silently\n"), std::string::npos)
            << "the printed line: " << said << "the reason: " << reason;
        EXPECT_EQ(std::string(cut), std::string(reason).substr(0, sizeof cut - 1)) << "cut to fit, ended";
    }
}

TEST(WaveDevice, ClosingNothingGivesTheInvalidHandleStatus) {
    EXPECT_EQ(closeWaveDevice(nullptr), kInvalidDeviceStatus);
    EXPECT_EQ(waveDevicePosition(nullptr), 0u);
    resetWaveDevice(nullptr);
}

TEST(WaveDevice, PinnedPositionOverridesTheCount) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    WaveDevice* device = openWaveDevice(kRate);
    ASSERT_TRUE(isAudibleDevice(device));
    pinWaveDevicePosition(device, 4'000'000'000);
    EXPECT_EQ(waveDevicePosition(device), 4'000'000'000u);
    EXPECT_EQ(waveDeviceTakenPosition(device), 4'000'000'000u) << "taken is never below heard";
    pinWaveDevicePosition(device, 1000, 5000);
    EXPECT_EQ(waveDevicePosition(device), 1000u);
    EXPECT_EQ(waveDeviceTakenPosition(device), 5000u);
    pinWaveDevicePosition(device, -1);
    EXPECT_EQ(waveDevicePosition(device), 0u);
    EXPECT_EQ(waveDeviceTakenPosition(device), 0u);
    EXPECT_EQ(closeWaveDevice(device), 0);
}

// A device fed by a callback wakes a watcher at each take, and has taken at least what is
// heard; the silent stand-in takes nothing of its own and says so.
TEST(WaveDevice, TakesNudgeTheWatcher) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    WaveDevice* device = openWaveDevice(kRate);
    ASSERT_TRUE(isAudibleDevice(device));
    WakeableSleep sleep;
    armSleep(sleep);
    EXPECT_TRUE(watchDeviceTakes(device, &sleep));
    std::vector<int16_t> ring(5304 * 2);
    playLooping(device, ring.data(), static_cast<uint32_t>(ring.size() * 2));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 3; ++i) sleepUnlessWoken(sleep, 30'000'000'000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << "three takes, three nudges";
    const uint64_t heard = waveDevicePosition(device);
    const uint64_t taken = waveDeviceTakenPosition(device);
    EXPECT_GT(taken, 0u);
    EXPECT_GE(taken, heard);
    EXPECT_EQ(taken % 4, 0u);
    EXPECT_TRUE(watchDeviceTakes(device, nullptr));
    resetWaveDevice(device);
    EXPECT_EQ(waveDeviceTakenPosition(device), 0u);
    EXPECT_EQ(closeWaveDevice(device), 0);

    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    testing::internal::CaptureStderr();
    device = openWaveDevice(kRate);
    testing::internal::GetCapturedStderr();
    ASSERT_FALSE(isAudibleDevice(device));
    EXPECT_FALSE(watchDeviceTakes(device, &sleep));
    EXPECT_EQ(closeWaveDevice(device), 0);
}

// The position follows what the callback takes, never runs ahead of it, and only grows.
TEST(WaveDevice, PositionGrowsAndStopsAtReset) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    WaveDevice* device = openWaveDevice(kRate);
    ASSERT_TRUE(isAudibleDevice(device));
    std::vector<int16_t> ring(5304 * 2);
    const auto start = std::chrono::steady_clock::now();
    playLooping(device, ring.data(), static_cast<uint32_t>(ring.size() * 2));
    uint64_t previous = 0;
    for (int i = 0; i < 40; ++i) {
        std::this_thread::sleep_for(3ms);
        const uint64_t position = waveDevicePosition(device);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_GE(position, previous);
        EXPECT_EQ(position % 4, 0u);
        EXPECT_LE(position, seconds * kRate * 4 + 4);
        previous = position;
    }
    EXPECT_GT(previous, 0u);
    resetWaveDevice(device);
    EXPECT_EQ(waveDevicePosition(device), 0u);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(waveDevicePosition(device), 0u);
    EXPECT_EQ(closeWaveDevice(device), 0);
}

// SDL's disk driver writes what the device is given to a file: the buffer must come out as
// an unbroken loop from its first frame on, with nothing else between the silences.
TEST(WaveDevice, BufferLoopsWithoutAGap) {
    const std::string path = tempPath("gf_wave_device_loop.raw");
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path.c_str(), 1);
    WaveDevice* device = openWaveDevice(kRate);
    ASSERT_TRUE(isAudibleDevice(device));

    // 1000 frames, never zero, no two alike: a gap, a repeat or a skip shows.
    std::vector<int16_t> ring(2000);
    for (size_t i = 0; i < ring.size(); ++i) ring[i] = static_cast<int16_t>(i + 1);
    playLooping(device, ring.data(), static_cast<uint32_t>(ring.size() * 2));
    // Until a few laps have gone by, however slowly a busy machine lets the driver run.
    const uint32_t lap = static_cast<uint32_t>(ring.size() * 2);
    for (int i = 0; i < 1000 && waveDevicePosition(device) < 3 * lap; ++i) std::this_thread::sleep_for(5ms);
    resetWaveDevice(device);
    EXPECT_EQ(closeWaveDevice(device), 0);
    unsetenv("SDL_DISKAUDIOFILE");

    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<int16_t> written(bytes.size() / 2);
    std::memcpy(written.data(), bytes.data(), written.size() * 2);
    std::remove(path.c_str());

    size_t first = 0;
    while (first < written.size() && written[first] == 0) ++first;
    size_t end = first;
    while (end < written.size() && written[end] != 0) ++end;
    ASSERT_GT(end - first, ring.size()) << "more than one lap played";
    for (size_t i = first; i < end; ++i) ASSERT_EQ(written[i], ring[(i - first) % ring.size()]) << i;
    for (size_t i = end; i < written.size(); ++i) ASSERT_EQ(written[i], 0) << "after the reset, at " << i;
}

// The volume scales what the takes copy, by whole steps of 1/256, leaving the ring itself alone.
TEST(DeviceLoop, TakesScaleBySetGain) {
    const std::vector<int16_t> ring = {1000, -1000, 32767, -32768, 7, -7, 0, 256};
    struct Case {
        int32_t gain;
        std::vector<int16_t> expected;
    };
    const Case cases[] = {
        {kUnityLoopGain, ring},
        {128, {500, -500, 16383, -16384, 3, -4, 0, 128}},
        {0, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gain);
        DeviceLoop loop;
        startDeviceLoop(loop, ring.data(), static_cast<uint32_t>(ring.size() * 2));
        loop.gain.store(c.gain);
        std::vector<int16_t> out(ring.size());
        takeFromDeviceLoop(loop, reinterpret_cast<uint8_t*>(out.data()), out.size() * 2, 1);
        EXPECT_EQ(out, c.expected);
        EXPECT_EQ(loop.takenCount.load(), static_cast<int64_t>(ring.size() * 2));
    }
    EXPECT_EQ(ring[0], 1000);
}

// Paused, the silent stand-in's position stands still; resumed, it runs on from there.
TEST(WaveDevice, SilentStandInHoldsItsPositionWhilePaused) {
    setenv("SDL_AUDIODRIVER", "no-such-audio-driver", 1);
    testing::internal::CaptureStderr();
    WaveDevice* device = openWaveDevice(kRate);
    testing::internal::GetCapturedStderr();
    std::vector<int16_t> ring(5304 * 2);
    playLooping(device, ring.data(), static_cast<uint32_t>(ring.size() * 2));
    std::this_thread::sleep_for(10ms);
    pauseWaveDevice(device, true);
    EXPECT_TRUE(isWaveDeviceHeld(device));
    const uint64_t held = waveDevicePosition(device);
    EXPECT_GT(held, 0u);
    std::this_thread::sleep_for(30ms);  // what is tested: time passing while paused
    EXPECT_EQ(waveDevicePosition(device), held);
    EXPECT_EQ(waveDeviceTakenPosition(device), held);
    pauseWaveDevice(device, false);
    EXPECT_FALSE(isWaveDeviceHeld(device));
    std::this_thread::sleep_for(10ms);
    const uint64_t after = waveDevicePosition(device);
    EXPECT_GT(after, held);
    EXPECT_LT(after, held + 4u * kRate / 1000 * 500) << "on from where it held, not from the clock's start";
    EXPECT_EQ(closeWaveDevice(device), 0);
}

// Paused before the loop starts, a device takes nothing and its position stays at 0 (pxm play
// --paused shows the first rows); resumed, it plays from there.
TEST(WaveDevice, PausedBeforeTheStartTakesNothingUntilResumed) {
    for (const char* driver : {"dummy", "no-such-audio-driver"}) {
        SCOPED_TRACE(driver);
        setenv("SDL_AUDIODRIVER", driver, 1);
        testing::internal::CaptureStderr();
        WaveDevice* device = openWaveDevice(kRate);
        testing::internal::GetCapturedStderr();
        WakeableSleep sleep;
        armSleep(sleep);
        watchDeviceTakes(device, &sleep);
        std::vector<int16_t> ring(5304 * 2);
        pauseWaveDevice(device, true);
        playLooping(device, ring.data(), static_cast<uint32_t>(ring.size() * 2));
        EXPECT_TRUE(isWaveDeviceHeld(device));
        std::this_thread::sleep_for(60ms);  // what is tested: time passing, the dummy driver's period twice
        EXPECT_EQ(waveDevicePosition(device), 0u);
        EXPECT_EQ(waveDeviceTakenPosition(device), 0u);
        pauseWaveDevice(device, false);
        EXPECT_FALSE(isWaveDeviceHeld(device));
        if (isAudibleDevice(device)) {
            sleepUnlessWoken(sleep, 30'000'000'000);  // the first take's nudge
            EXPECT_GT(waveDeviceTakenPosition(device), 0u);
        } else {
            const auto guard = std::chrono::steady_clock::now() + 10s;
            while (waveDevicePosition(device) == 0 && std::chrono::steady_clock::now() < guard) {
                std::this_thread::sleep_for(1ms);
            }
            EXPECT_GT(waveDevicePosition(device), 0u);
        }
        watchDeviceTakes(device, nullptr);
        EXPECT_EQ(closeWaveDevice(device), 0);
    }
}

}  // namespace
}  // namespace gf
