// The wave device's PulseAudio output (PipeWire serves the same protocol), through libpulse's
// asynchronous API on its own threaded main loop. The stream asks for a fixed total latency,
// enough queued at the server to ride out a late wake-up. The render thread goes by what was
// taken from the ring, not by what is audible, so what the server queues takes nothing from
// its headroom; only what is taken at once does.
#include <pulse/pulseaudio.h>
#include <pulse/rtclock.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/pulse_position.h"
#include "platform/thread_priority.h"
#include "platform/wave_device_backends.h"

namespace gf {

namespace {

// Total latency from our write to the speaker, and the amount the server asks for at a time:
// how late the threads may wake follows from these (docs/live-playback.md, "The latency budget").
constexpr int64_t kTargetLatencyMs = 100;
constexpr int64_t kRequestMs = 40;
// How often the server is asked where it stands. Asking on every write doubles the feeding
// thread's wake-ups; between reports the position runs on the clock.
constexpr int64_t kTimingReportNs = 250'000'000;

int64_t bytesForMs(int32_t rate, int64_t ms) { return rate * ms / 1000 * kWaveFrameBytes; }

}  // namespace

struct PulseOutput {
    int32_t rate = 0;
    DeviceFeed* feed = nullptr;
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    // Main loop thread only (set while it cannot run).
    bool feederRaised = false;
    PulseTiming timing;
    int64_t timingAskedNs = 0;
    // Set and cleared by pause, the lock held.
    bool paused = false;
    // Main loop thread only (or the lock held). The stream gets silence while paused, so
    // that the server neither runs dry nor takes back what it mixed: stream bytes are ring
    // bytes and the stretches of that silence. The latest stretch, and all silence before it:
    int64_t streamWritten = 0;
    int64_t gapStart = -1;  // stream offset; -1: none yet
    int64_t gapLength = 0;
    bool gapOpen = false;   // silence is being written now
    int64_t silenceBefore = 0;
    // Publishes the position again when the end of the latest silence becomes audible.
    pa_time_event* gapEndTimer = nullptr;
};

namespace {

void signalMainloop(pa_threaded_mainloop* mainloop) { pa_threaded_mainloop_signal(mainloop, 0); }

void onContextState(pa_context*, void* userdata) {
    signalMainloop(static_cast<PulseOutput*>(userdata)->mainloop);
}

// The server's last timing report, read on the main loop thread after each update.
void noteTimingReport(PulseOutput* output, pa_stream* stream) {
    const pa_timing_info* timing = pa_stream_get_timing_info(stream);
    PulseTimingReport report;
    if (timing != nullptr && !timing->read_index_corrupt) {
        report.valid = true;
        report.readIndexBytes = timing->read_index;
        report.sinkUsec = static_cast<int64_t>(timing->sink_usec);
        report.playing = timing->playing != 0;
        report.configuredSinkUsec = static_cast<int64_t>(timing->configured_sink_usec);
        const pa_buffer_attr* attributes = pa_stream_get_buffer_attr(stream);
        if (attributes != nullptr) report.targetLengthBytes = attributes->tlength;
    }
    noteTimingReport(output->timing, report, output->rate, steadyNowNs());
}

// The ring byte that stream byte `at` carries: the silence of pauses left out, a byte within
// it standing for where the music stopped. (A byte before the latest silence is taken to lie
// after any earlier one: positions that old are never asked for.)
int64_t ringBytesAt(const PulseOutput* output, int64_t at) {
    if (output->gapStart < 0 || at <= output->gapStart) return at - output->silenceBefore;
    if (at < output->gapStart + output->gapLength) return output->gapStart - output->silenceBefore;
    return at - output->silenceBefore - output->gapLength;
}

void publishPosition(PulseOutput* output);

void onGapEnd(pa_mainloop_api*, pa_time_event*, const timeval*, void* userdata) {
    publishPosition(static_cast<PulseOutput*>(userdata));
}

// Publishes the audible position; on the main loop thread, the lock held. The reading is in
// stream bytes, which hold the silence of pauses besides the ring's bytes.
void publishPosition(PulseOutput* output) {
    const int64_t now = steadyNowNs();
    const int64_t written = output->streamWritten;
    const bool playing = output->timing.playing;
    const int64_t audible = std::min(pulseReading(output->timing, written, output->rate, now).audibleBytes, written);
    // Between readings the position runs on, up to what was taken, or up to where the music
    // stops for the silence of a pause that lies ahead or plays now; while the server's clock
    // stands still it stands still too.
    int64_t reach = output->feed->loop.taken;
    const int64_t gapEnd = output->gapStart + output->gapLength;
    if (output->gapStart >= 0 && (output->gapOpen || audible < gapEnd)) {
        reach = output->gapStart - output->silenceBefore;
    }
    const int64_t ring = ringBytesAt(output, audible);
    publishDevicePosition(output->feed->position, ring, playing ? reach : ring, now);
    // Once the music after the silence is heard, the position must run on at once.
    if (output->gapStart >= 0 && !output->gapOpen && audible < gapEnd && playing) {
        const auto usec = static_cast<pa_usec_t>((gapEnd - audible) / kWaveFrameBytes * 1'000'000 / output->rate + 1);
        if (output->gapEndTimer == nullptr) {
            output->gapEndTimer = pa_context_rttime_new(output->context, pa_rtclock_now() + usec, onGapEnd, output);
        } else {
            pa_context_rttime_restart(output->context, output->gapEndTimer, pa_rtclock_now() + usec);
        }
    }
}

void onStreamState(pa_stream* stream, void* userdata) {
    auto* output = static_cast<PulseOutput*>(userdata);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) {
        DevicePosition& position = output->feed->position;
        const int64_t now = steadyNowNs();
        const PulseReading reading = lostServerReading(static_cast<int64_t>(readDevicePosition(position, now)));
        publishDevicePosition(position, reading.audibleBytes, reading.takenBytes, now);
    }
    signalMainloop(output->mainloop);
}

void onTimingReport(pa_stream* stream, int success, void* userdata) {
    auto* output = static_cast<PulseOutput*>(userdata);
    const bool wasPlaying = output->timing.playing;
    if (success) noteTimingReport(output, stream);
    publishPosition(output);
    // The position starts moving: whoever watches the takes looks now, not at the next take.
    if (!wasPlaying && output->timing.playing) {
        if (WakeableSleep* watcher = output->feed->loop.takeWatcher.load(std::memory_order_acquire)) {
            nudgeSleep(*watcher);
        }
    }
}

// The server starts playing (at the start, after running dry): until it says where it stands
// the position stands still, so it is asked at once rather than at the next request.
void onStarted(pa_stream* stream, void* userdata) {
    pa_operation* asked = pa_stream_update_timing_info(stream, onTimingReport, userdata);
    if (asked != nullptr) pa_operation_unref(asked);
}

// Hands the server `requested` bytes from the ring; the lock held (on the main loop thread, or
// by a resume).
void feedStream(PulseOutput* output, pa_stream* stream, size_t requested) {
    const bool silent = output->paused;
    if (silent && !output->gapOpen) {
        if (output->gapStart >= 0) output->silenceBefore += output->gapLength;
        output->gapStart = output->streamWritten;
        output->gapLength = 0;
    }
    output->gapOpen = silent;
    size_t left = requested - requested % kWaveFrameBytes;
    while (left > 0) {
        void* data = nullptr;
        size_t n = left;
        if (pa_stream_begin_write(stream, &data, &n) < 0 || data == nullptr) break;
        n = std::min(n, left);
        n -= n % kWaveFrameBytes;
        if (n == 0) {
            pa_stream_cancel_write(stream);
            break;
        }
        if (silent) {
            std::memset(data, 0, n);
        } else {
            takeFromDeviceLoop(output->feed->loop, static_cast<uint8_t*>(data), n, steadyNowNs());
        }
        if (pa_stream_write(stream, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) break;
        output->streamWritten += static_cast<int64_t>(n);
        if (silent) output->gapLength += static_cast<int64_t>(n);
        left -= n;
    }
}

void onWritable(pa_stream* stream, size_t requested, void* userdata) {
    auto* output = static_cast<PulseOutput*>(userdata);
    // The main loop thread feeds the server: it gets the render thread's priority, so that a
    // busy machine does not starve the stream.
    if (!output->feederRaised) {
        raisePriorityAndPinCurrentThread();
        output->feederRaised = true;
    }
    feedStream(output, stream, requested);
    // Until the server is known to play (at the start, after running dry) it is asked at every
    // request, so that the position moves on in real time as soon as the music does.
    const int64_t now = steadyNowNs();
    if (!output->timing.playing || now - output->timingAskedNs >= kTimingReportNs) {
        output->timingAskedNs = now;
        pa_operation* asked = pa_stream_update_timing_info(stream, onTimingReport, output);
        if (asked != nullptr) pa_operation_unref(asked);
    }
    publishPosition(output);
}

void closeStream(PulseOutput* output) {
    if (output->gapEndTimer != nullptr) {
        pa_threaded_mainloop_get_api(output->mainloop)->time_free(output->gapEndTimer);
        output->gapEndTimer = nullptr;
    }
    if (output->stream == nullptr) return;
    pa_stream_set_state_callback(output->stream, nullptr, nullptr);
    pa_stream_set_write_callback(output->stream, nullptr, nullptr);
    pa_stream_set_started_callback(output->stream, nullptr, nullptr);
    pa_stream_disconnect(output->stream);
    pa_stream_unref(output->stream);
    output->stream = nullptr;
}

std::string contextError(const PulseOutput* output) { return pa_strerror(pa_context_errno(output->context)); }

}  // namespace

PulseOutput* openPulseOutput(int32_t rate, DeviceFeed& feed, std::string& error) {
    auto* output = new PulseOutput;
    output->rate = rate;
    output->feed = &feed;
    output->mainloop = pa_threaded_mainloop_new();
    if (output->mainloop == nullptr) {
        error = "PulseAudio: no main loop";
        delete output;
        return nullptr;
    }
    output->context = pa_context_new(pa_threaded_mainloop_get_api(output->mainloop), program_invocation_short_name);
    bool ready = false;
    if (output->context != nullptr) {
        pa_context_set_state_callback(output->context, onContextState, output);
        // No server started on our behalf: without one the program plays silently.
        if (pa_context_connect(output->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) == 0 &&
            pa_threaded_mainloop_start(output->mainloop) == 0) {
            pa_threaded_mainloop_lock(output->mainloop);
            for (;;) {
                const pa_context_state_t state = pa_context_get_state(output->context);
                if (state == PA_CONTEXT_READY) ready = true;
                if (!PA_CONTEXT_IS_GOOD(state) || state == PA_CONTEXT_READY) break;
                pa_threaded_mainloop_wait(output->mainloop);
            }
            if (!ready) error = "PulseAudio: " + contextError(output);
            pa_threaded_mainloop_unlock(output->mainloop);
        } else {
            error = "PulseAudio: " + contextError(output);
        }
    } else {
        error = "PulseAudio: no context";
    }
    if (!ready) {
        closePulseOutput(output);
        return nullptr;
    }
    return output;
}

bool startPulseOutput(PulseOutput* output, const int16_t* buffer, uint32_t bytes, bool paused, std::string& error) {
    pa_threaded_mainloop_lock(output->mainloop);
    closeStream(output);
    // The main loop cannot run a callback while we hold its lock.
    startDeviceLoop(output->feed->loop, buffer, bytes);
    resetDevicePosition(output->feed->position, output->rate, steadyNowNs());
    output->paused = paused;
    output->streamWritten = 0;
    output->gapStart = -1;
    output->gapLength = 0;
    output->gapOpen = false;
    output->silenceBefore = 0;
    output->timing = startPulseTiming(bytesForMs(output->rate, kTargetLatencyMs), steadyNowNs());
    output->timingAskedNs = 0;

    const pa_sample_spec format{PA_SAMPLE_S16LE, static_cast<uint32_t>(output->rate), 2};
    output->stream = pa_stream_new(output->context, program_invocation_short_name, &format, nullptr);
    bool ready = false;
    if (output->stream != nullptr) {
        pa_stream_set_state_callback(output->stream, onStreamState, output);
        pa_stream_set_write_callback(output->stream, onWritable, output);
        pa_stream_set_started_callback(output->stream, onStarted, output);
        pa_buffer_attr attributes{};
        attributes.maxlength = static_cast<uint32_t>(-1);
        attributes.tlength = static_cast<uint32_t>(bytesForMs(output->rate, kTargetLatencyMs));
        attributes.prebuf = static_cast<uint32_t>(-1);  // start once the target is queued
        attributes.minreq = static_cast<uint32_t>(bytesForMs(output->rate, kRequestMs));
        attributes.fragsize = static_cast<uint32_t>(-1);
        // Adjusting the latency makes tlength the whole way to the speaker.
        const auto flags = PA_STREAM_ADJUST_LATENCY;
        if (pa_stream_connect_playback(output->stream, nullptr, &attributes, flags, nullptr, nullptr) == 0) {
            for (;;) {
                const pa_stream_state_t state = pa_stream_get_state(output->stream);
                if (state == PA_STREAM_READY) ready = true;
                if (!PA_STREAM_IS_GOOD(state) || state == PA_STREAM_READY) break;
                pa_threaded_mainloop_wait(output->mainloop);
            }
        }
    }
    if (!ready) {
        error = "PulseAudio stream: " + contextError(output);
        closeStream(output);
        stopDeviceLoop(output->feed->loop);
    }
    pa_threaded_mainloop_unlock(output->mainloop);
    return ready;
}

void stopPulseOutput(PulseOutput* output) {
    if (output == nullptr) return;
    pa_threaded_mainloop_lock(output->mainloop);
    closeStream(output);
    stopDeviceLoop(output->feed->loop);
    pa_threaded_mainloop_unlock(output->mainloop);
}

void pausePulseOutput(PulseOutput* output, bool paused) {
    if (output == nullptr) return;
    // Not corked, nor left to run dry: either has the sink take back what it had mixed of the
    // stream, and a recording of the sink loses or repeats some of it. Paused, the stream gets
    // silence instead of the ring from the next request on; the server plays out the music it
    // holds, and the position stops where that ends. Resumed, the ring follows the silence.
    pa_threaded_mainloop_lock(output->mainloop);
    output->paused = paused;
    pa_threaded_mainloop_unlock(output->mainloop);
}

bool isPulseOutputHeld(PulseOutput* output) {
    if (output == nullptr) return false;
    pa_threaded_mainloop_lock(output->mainloop);
    const bool held = output->paused && readDevicePosition(output->feed->position, steadyNowNs()) >=
                                            static_cast<uint64_t>(output->feed->loop.taken);
    pa_threaded_mainloop_unlock(output->mainloop);
    return held;
}

void closePulseOutput(PulseOutput* output) {
    if (output == nullptr) return;
    if (output->context != nullptr) {
        pa_threaded_mainloop_lock(output->mainloop);
        closeStream(output);
        pa_context_set_state_callback(output->context, nullptr, nullptr);
        pa_context_disconnect(output->context);
        pa_context_unref(output->context);
        pa_threaded_mainloop_unlock(output->mainloop);
    }
    pa_threaded_mainloop_stop(output->mainloop);
    pa_threaded_mainloop_free(output->mainloop);
    delete output;
}

}  // namespace gf
