// pxm render: the song as the device would receive it, written to a WAV file.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "data/embedded_song.h"
#include "output/offline_render.h"
#include "output/output_device.h"
#include "output/playback.h"
#include "song/loader.h"
#include "tools/pxm/commands.h"

namespace gf::pxm {

namespace {

constexpr uint32_t kRate = kOutputRate;
constexpr double kDefaultSeconds = 60.0;

int usageError(const std::string& message) {
    std::fprintf(stderr,
                 "pxm render: %s\n"
                 "usage: pxm render [MODULE] -o OUT.wav [--seconds S | --chunks N]\n"
                 "  MODULE      packed module (default: the embedded song)\n"
                 "  --seconds S length in seconds (default %g)\n"
                 "  --chunks N  length in ring chunks of 20 ms\n",
                 message.c_str(), kDefaultSeconds);
    return 2;
}

std::optional<double> parsePositive(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !std::isfinite(value) || value <= 0.0) return std::nullopt;
    return value;
}

struct RenderOptions {
    std::string module;
    std::string output;
    std::optional<double> seconds;
    std::optional<long long> chunks;
};

// Reads the arguments; an empty string on success, else what is wrong.
std::string parseOptions(const Args& args, RenderOptions& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == "-o" || arg == "--output") {
            if (!hasValue) return "-o needs a file name";
            options.output = args[++i];
        } else if (arg == "--seconds") {
            if (!hasValue) return "--seconds needs a number";
            options.seconds = parsePositive(args[++i]);
            if (!options.seconds || *options.seconds > 24.0 * 3600.0)
                return "--seconds takes a number above 0 and up to 86400, not '" + args[i] + "'";
        } else if (arg == "--chunks") {
            if (!hasValue) return "--chunks needs a count";
            const std::optional<double> count = parsePositive(args[++i]);
            if (!count || *count != std::floor(*count) || *count > 1e7)
                return "--chunks takes a whole number from 1 to 10000000, not '" + args[i] + "'";
            options.chunks = static_cast<long long>(*count);
        } else if (!arg.empty() && arg[0] == '-') {
            return "unknown option '" + arg + "'";
        } else if (options.module.empty()) {
            options.module = arg;
        } else {
            return "more than one module given ('" + options.module + "', '" + arg + "')";
        }
    }
    if (options.output.empty()) return "no output file (-o OUT.wav)";
    if (options.seconds && options.chunks) return "give --seconds or --chunks, not both";
    return {};
}

}  // namespace

int runRender(const Args& args) {
    RenderOptions options;
    if (const std::string problem = parseOptions(args, options); !problem.empty()) return usageError(problem);

    std::vector<uint8_t> fileBytes;
    const uint8_t* image = embeddedSong;
    size_t imageSize = embeddedSongSize;
    if (!options.module.empty()) {
        std::ifstream in(options.module, std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "pxm render: cannot open '%s'\n", options.module.c_str());
            return 1;
        }
        fileBytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        image = fileBytes.data();
        imageSize = fileBytes.size();
    }
    const char* moduleName = options.module.empty() ? "embedded song" : options.module.c_str();
    LoadResult loaded = loadSongChecked(image, imageSize);
    if (loaded.song == nullptr) {
        std::fprintf(stderr, "pxm render: %s: %s\n", moduleName, loaded.error.c_str());
        return 1;
    }

    // The geometry of live playback, without a device.
    setOutputGeometry(kRate);
    long long frames = 0;
    if (options.chunks) {
        frames = *options.chunks * chunkFrames;
    } else {
        frames = std::llround(options.seconds.value_or(kDefaultSeconds) * kRate);
        if (frames == 0) frames = 1;
    }
    const long long chunks = (frames + chunkFrames - 1) / chunkFrames;

    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(options.output.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "pxm render: cannot write '%s': %s\n", options.output.c_str(), sf_strerror(nullptr));
        freeSong(loaded.song);
        return 1;
    }

    long long framesLeft = frames;
    bool writeFailed = false;
    const bool rendered = renderOfflineChunks(*loaded.song, kMasterVolume, static_cast<int32_t>(chunks),
                                              [&](const int16_t* samples, int32_t chunkLength) {
        const sf_count_t count = std::min<sf_count_t>(chunkLength, framesLeft);
        if (count <= 0 || writeFailed) return;
        if (sf_writef_short(file, samples, count) != count) writeFailed = true;
        framesLeft -= count;
    });
    freeSong(loaded.song);
    if (!rendered) {
        std::fprintf(stderr, "pxm render: out of memory for the render buffers\n");
        sf_close(file);
        return 1;
    }
    if (writeFailed) {
        std::fprintf(stderr, "pxm render: writing '%s' failed: %s\n", options.output.c_str(), sf_strerror(file));
        sf_close(file);
        return 1;
    }
    if (sf_close(file) != 0) {
        std::fprintf(stderr, "pxm render: closing '%s' failed\n", options.output.c_str());
        return 1;
    }
    std::printf("%s: %lld frames (%.3f s) of %s at %u Hz, 16-bit stereo\n", options.output.c_str(), frames,
                static_cast<double>(frames) / kRate, moduleName, kRate);
    return 0;
}

}  // namespace gf::pxm
