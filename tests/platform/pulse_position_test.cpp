// The PulseAudio device's position from the server's timing reports, run through the device
// position as the feeding thread publishes it: the start, a stream that never starts, reports
// late or unreadable, a server that runs dry, and one that goes away.
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/pulse_position.h"
#include "platform/wave_device_position.h"

namespace gf {
namespace {

constexpr int32_t kRate = 44100;
constexpr int64_t kMs = 1'000'000;
constexpr int64_t kTarget = 4410 * 4;  // 100 ms
constexpr int64_t kSink = 441 * 4;     // 10 ms
int64_t bytesIn(int64_t ms) { return framesInNs(ms * kMs, kRate) * kWaveFrameBytes; }

enum class Event { reading, report, unreadableReport, serverLost };

TEST(PulsePosition, FollowsTheServersReports) {
    struct Step {
        const char* what;
        Event event;
        int64_t atMs;
        int64_t taken;      // reading: taken from the ring
        int64_t readIndex;  // report: read by the server
        bool playing;       // report
        int64_t readAtMs;
        int64_t expected;   // readDevicePosition at readAtMs
    };
    const int64_t t = 1000;
    const int64_t held = kTarget + kSink;  // the most the server holds, once it has reported
    const int64_t started = 8820 - kSink;  // audible at the first report of a running stream
    const int64_t dry = 50000 - kSink;
    const Step steps[] = {
        {"nothing taken, nothing heard", Event::reading, t, 0, 0, false, t, 0},
        {"the first request takes the whole target: still nothing heard", Event::reading, t + 1, kTarget, 0, false,
         t + 1, 0},
        {"a report of a stream that has not started", Event::report, t + 50, 0, 0, false, t + 50, 0},
        {"a stream that never starts stays at 0", Event::reading, t + 5000, kTarget, 0, false, t + 5000, 0},
        {"the server plays: what it read less what the sink holds", Event::report, t + 6000, 0, 8820, true,
         t + 6000, started},
        {"the reading after it", Event::reading, t + 6000, 24000, 0, false, t + 6000, started},
        {"between reports it runs on the clock", Event::reading, t + 6010, 24000, 0, false, t + 6010,
         started + bytesIn(10)},
        {"an unreadable report changes nothing", Event::unreadableReport, t + 6020, 0, 0, false, t + 6020,
         started + bytesIn(20)},
        {"late reports: never less than what was taken less what the server holds", Event::reading, t + 6020, 60000,
         0, false, t + 6020, 60000 - held},
        {"the server runs dry: its clock stands still", Event::report, t + 6100, 0, 50000, false, t + 6100, dry},
        {"and so does the position", Event::reading, t + 6100, 60000, 0, false, t + 6200, dry},
        {"the server goes away: on in silence at the clock's pace", Event::serverLost, t + 6200, 0, 0, false,
         t + 6300, dry + bytesIn(100)},
        {"a second notice of the loss changes nothing", Event::serverLost, t + 6300, 0, 0, false, t + 16300,
         dry + bytesIn(10100)},
    };
    DevicePosition position;
    resetDevicePosition(position, kRate, t * kMs);
    PulseTiming timing = startPulseTiming(kTarget, t * kMs);
    int64_t taken = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int64_t now = step.atMs * kMs;
        PulseReading reading{};
        switch (step.event) {
            case Event::reading:
                taken = step.taken;
                reading = pulseReading(timing, taken, kRate, now);
                break;
            case Event::report:
            case Event::unreadableReport: {
                PulseTimingReport report;
                report.valid = step.event == Event::report;
                report.readIndexBytes = step.readIndex;
                report.sinkUsec = 10'000;
                report.playing = step.playing;
                report.targetLengthBytes = kTarget;
                report.configuredSinkUsec = 10'000;
                noteTimingReport(timing, report, kRate, now);
                reading = pulseReading(timing, taken, kRate, now);
                break;
            }
            case Event::serverLost:
                reading = lostServerReading(static_cast<int64_t>(readDevicePosition(position, now)));
                break;
        }
        publishDevicePosition(position, reading.audibleBytes, reading.takenBytes, now);
        EXPECT_EQ(readDevicePosition(position, step.readAtMs * kMs), static_cast<uint64_t>(step.expected));
    }
}

// Until the server says how much it holds, the stream's own target stands for it; a report
// without the buffer's attributes keeps what was known.
TEST(PulsePosition, TheMostHeldComesFromTheReports) {
    PulseTiming timing = startPulseTiming(kTarget, 0);
    EXPECT_EQ(pulseReading(timing, kTarget + 400, kRate, 0).audibleBytes, 400);
    PulseTimingReport report;
    report.valid = true;
    report.targetLengthBytes = 2 * kTarget;
    report.configuredSinkUsec = 10'000;
    noteTimingReport(timing, report, kRate, 0);
    EXPECT_EQ(timing.mostHeldBytes, 2 * kTarget + kSink);
    report.targetLengthBytes = -1;
    noteTimingReport(timing, report, kRate, 0);
    EXPECT_EQ(timing.mostHeldBytes, 2 * kTarget + kSink);
    // A sink that holds more than was read is heard from 0, not before it.
    report.readIndexBytes = 100;
    report.sinkUsec = 10'000;
    noteTimingReport(timing, report, kRate, 0);
    EXPECT_EQ(timing.audibleBytes, 0);
}

}  // namespace
}  // namespace gf
