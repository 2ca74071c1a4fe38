// host_demo: what a demo does with the engine. It plays a module and, about every 100 ms,
// asks the three position queries where the audible music stands, printing each answer
// with the moment it was taken (CLOCK_MONOTONIC, the clock a script can read too), so the
// answers can be set against a recording of the output.
//
//   host_demo [MODULE] [--seconds S]
//   t=12345 ms order 3 row 17 at 1234567890 us
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/embedded_song.h"
#include "output/output_device.h"
#include "output/playback.h"
#include "platform/escape_key.h"
#include "song/loader.h"

namespace gf::tools {

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto pollPeriod = std::chrono::milliseconds(100);

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int usage() {
    std::fputs("usage: host_demo [MODULE] [--seconds S]\n", stderr);
    return 2;
}

}  // namespace

int run(int argc, char** argv) {
    double seconds = 10.0;
    std::string path;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            char* end = nullptr;
            seconds = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(seconds >= 0.0 && seconds <= 86400.0)) return usage();
        } else if (!arg.starts_with("-") && path.empty()) {
            path = arg;
        } else {
            return usage();
        }
    }

    std::vector<uint8_t> file;
    if (!path.empty() && !readFile(path, file)) {
        std::fprintf(stderr, "host_demo: cannot read %s\n", path.c_str());
        return 1;
    }
    const LoadResult loaded = path.empty() ? loadSongChecked(embeddedSong, embeddedSongSize)
                                           : loadSongChecked(file.data(), file.size());
    if (loaded.song == nullptr) {
        std::fprintf(stderr, "host_demo: %s: %s\n", path.empty() ? "embedded song" : path.c_str(),
                     loaded.error.c_str());
        return 1;
    }

    KeyInputScope keyInput;  // Escape, Ctrl-C or SIGTERM end it early, cleanly
    openOutput(kOutputRate);
    startPlayback(*loaded.song, kMasterVolume);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (Clock::time_point next = start; next < end; next += pollPeriod) {
        const WaitResult woken = waitForKey(static_cast<int>(
            std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count()));
        if (woken.end == WaitEnd::escape || woken.end == WaitEnd::signal) break;
        if (woken.end == WaitEnd::key) continue;
        // The moment is taken right after the queries, which are a few loads each.
        const int32_t ms = getPlayingTime(1);
        const int32_t order = getPlayingOrder(1);
        const int32_t row = getPlayingRow(1);
        const auto at = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch());
        std::printf("t=%d ms order %d row %d at %lld us\n", ms, order, row, static_cast<long long>(at.count()));
        std::fflush(stdout);
    }
    stopPlayback();
    freeSong(loaded.song);
    return closeOutput();
}

}  // namespace gf::tools

int main(int argc, char** argv) { return gf::tools::run(argc, argv); }
