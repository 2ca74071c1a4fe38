/*
 * Keeps the last timing report as an audible position with its time, and extrapolates from it
 * whenever a reading is wanted. All amounts are in bytes of whole frames.
 */
#include "platform/pulse_position.h"

#include <algorithm>

#include "platform/wave_device_position.h"

namespace gf {

namespace {

int64_t bytesForUsec(int64_t usec, int32_t rate) { return framesInNs(usec * 1000, rate) * kWaveFrameBytes; }

}  // namespace

PulseTiming startPulseTiming(int64_t targetBytes, int64_t nowNs) { return PulseTiming{0, nowNs, false, targetBytes}; }

void noteTimingReport(PulseTiming& timing, const PulseTimingReport& report, int32_t rate, int64_t nowNs) {
    if (!report.valid) return;
    // A sink holding more than was read would give a negative position, hence the floor at 0.
    timing.audibleBytes = std::max<int64_t>(report.readIndexBytes - bytesForUsec(report.sinkUsec, rate), 0);
    timing.atNs = nowNs;
    timing.playing = report.playing;
    if (report.targetLengthBytes >= 0)
        timing.mostHeldBytes = report.targetLengthBytes + bytesForUsec(report.configuredSinkUsec, rate);
}

PulseReading pulseReading(const PulseTiming& timing, int64_t takenBytes, int32_t rate, int64_t nowNs) {
    int64_t audible = timing.audibleBytes;
    if (timing.playing) audible += framesInNs(nowNs - timing.atNs, rate) * kWaveFrameBytes;
    // With 100000 bytes taken and at most 30000 held, at least 70000 must have been heard.
    audible = std::max(audible, takenBytes - timing.mostHeldBytes);
    // When not playing, the ceiling equals the position, which keeps it from running on.
    return {audible, timing.playing ? takenBytes : audible};
}

PulseReading lostServerReading(int64_t audibleBytes) { return {audibleBytes, kUnlimitedTaken}; }

}  // namespace gf
