// host_demo: what a demo does with the engine. It plays a module and, about every 100 ms,
// asks the three position queries where the audible music stands, printing each answer
// between the moments just before and just after the queries (CLOCK_MONOTONIC, the clock a
// script can read too), so the answers can be set against a recording of the output.
//
//   host_demo [MODULE] [--seconds S]
//   t=12345 ms order 3 row 17 from 1234567880 to 1234567890 us
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/embedded_song.h"
#include "output/output_device.h"
#include "output/output_session.h"
#include "output/playback.h"
#include "platform/escape_key.h"
#include "platform/plain_number.h"
#include "song/loader.h"
#include "tools/file_io/file_io.h"

namespace gf::tools {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto pollPeriod = std::chrono::milliseconds(100);

// Milliseconds from now until `when`, rounded up; 0 once it has passed (a negative wait would
// have no limit).
int millisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return static_cast<int>(std::clamp<decltype(left)>(left, 0, 1000));
}

int usage(const char* problem = nullptr) {
    if (problem != nullptr) std::fprintf(stderr, "host_demo: %s\n", problem);
    std::fputs("usage: host_demo [MODULE] [--seconds S]  (S: plain decimal seconds, above 0, up to 86400; default 10)\n",
               stderr);
    return 2;
}

}  // namespace

int run(int argc, char** argv) {
    double seconds = 10.0;
    bool secondsGiven = false;
    std::string path;
    bool pathGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds") {
            if (secondsGiven) return usage("--seconds given twice");
            secondsGiven = true;
            if (i + 1 >= argc || !parsePlainDecimal(argv[++i], seconds) || seconds <= 0.0 || seconds > kMaxOptionSeconds)
                return usage("--seconds takes a plain decimal number above 0 and up to 86400");
        } else if (arg.starts_with("-")) {
            return usage(("unknown option '" + arg + "'").c_str());
        } else if (pathGiven) {
            return usage("more than one module given");
        } else {
            if (arg.empty()) return usage("an empty module name (leave it out for the embedded song)");
            path = arg;
            pathGiven = true;
        }
    }

    std::vector<uint8_t> file;
    std::string error;
    if (pathGiven && !readWholeFile(path, file, error)) {
        std::fprintf(stderr, "host_demo: %s\n", error.c_str());
        return 1;
    }
    if (!pathGiven) file = embeddedSongImage();
    const LoadResult loaded = loadSongChecked(file.data(), file.size());
    if (loaded.song == nullptr) {
        std::fprintf(stderr, "host_demo: %s: %s\n", !pathGiven ? "embedded song" : path.c_str(),
                     loaded.error.c_str());
        return 1;
    }

    KeyInputScope keyInput;  // Escape, Ctrl-C or SIGTERM end it early, cleanly
    openOutput(kOutputRate);
    startPlayback(*loaded.song, kMasterVolume);
    // Deadlines on the monotonic clock, which keeps running while the process is stopped: after a
    // stop and continue it ends on time, and the polls missed meanwhile are skipped, not made up.
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    Clock::time_point next = start;
    while (Clock::now() < end) {
        const WaitResult woken = waitForKey(millisecondsUntil(std::min(next, end)));
        if (woken.end == WaitEnd::escape || woken.end == WaitEnd::signal) break;
        const Clock::time_point now = Clock::now();
        if (woken.end == WaitEnd::key || now < next || now >= end) continue;
        // The answers hold at some moment between these two: a preemption on either side of the
        // queries widens the span instead of making an answer look wrong.
        const auto from = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
        const int32_t ms = getPlayingTime(1);
        const int32_t order = getPlayingOrder(1);
        const int32_t row = getPlayingRow(1);
        const auto to = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
        std::printf("t=%d ms order %d row %d from %lld to %lld us\n", ms, order, row,
                    static_cast<long long>(from.count()), static_cast<long long>(to.count()));
        std::fflush(stdout);
        next += pollPeriod;
        if (now >= next + pollPeriod) next = now + pollPeriod;  // back from a stop: no burst of late polls
    }
    stopPlayback();
    freeSong(loaded.song);
    return closeOutput();
}

}  // namespace gf::tools

int main(int argc, char** argv) { return gf::tools::run(argc, argv); }
