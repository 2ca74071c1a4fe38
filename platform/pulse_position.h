// The PulseAudio device's position arithmetic, apart from libpulse: what the feeding thread
// keeps of the server's timing reports, and the reading it publishes from them (to
// DevicePosition). Pure functions: the clock and the server's answers come in as numbers.
#pragma once

#include <cstdint>

namespace gf {

// One timing report of the server, as numbers.
struct PulseTimingReport {
    bool valid = false;              // a report was there and its read index can be trusted
    int64_t readIndexBytes = 0;      // what the server has read from the stream
    int64_t sinkUsec = 0;            // how long the sink still holds before it is heard
    bool playing = false;            // the server's clock runs for the stream
    int64_t targetLengthBytes = -1;  // the stream buffer's target; < 0 when unknown
    int64_t configuredSinkUsec = 0;  // the sink's configured latency
};

// What the feeding thread keeps of the last report.
struct PulseTiming {
    int64_t audibleBytes = 0;   // audible at atNs
    int64_t atNs = 0;
    bool playing = false;       // the server's clock was moving then
    int64_t mostHeldBytes = 0;  // the most the server can hold: its stream buffer and the sink's
};

// A reading to publish: audible bytes, and the ceiling the position may run up to.
struct PulseReading {
    int64_t audibleBytes;
    int64_t takenBytes;
};

// Before the first report: nothing audible, not playing, the server holding at most the target.
PulseTiming startPulseTiming(int64_t targetBytes, int64_t nowNs);

// Takes in a report that came at `nowNs`; an invalid one changes nothing. What is audible is
// what the server has read less what the sink still holds.
void noteTimingReport(PulseTiming& timing, const PulseTimingReport& report, int32_t rate, int64_t nowNs);

// The reading at `nowNs` with `takenBytes` taken from the ring: the last report moved on in
// real time while the server plays, and never less than what was taken less the most the server
// holds (that also carries the position when reports are late). While the server's clock stands
// still (not started yet, or run dry) the position stands still too.
PulseReading pulseReading(const PulseTiming& timing, int64_t takenBytes, int32_t rate, int64_t nowNs);

// The server went away: the music goes on in silence at the clock's pace from `audibleBytes`,
// where it was audible, with nothing taken to hold it back.
PulseReading lostServerReading(int64_t audibleBytes);

}  // namespace gf
