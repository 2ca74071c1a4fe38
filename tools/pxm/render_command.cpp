// pxm render: the song as the device would receive it, written to a sound file.
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "data/embedded_song.h"
#include "output/offline_render.h"
#include "output/output_device.h"
#include "output/playback.h"
#include "song/loader.h"
#include "tools/pxm/commands.h"
#include "tools/pxm/module_input.h"
#include "tools/pxm/output_format.h"
#include "tools/pxm/pack_options.h"

namespace gf::pxm {

namespace {

constexpr uint32_t kRate = kOutputRate;
constexpr double kDefaultSeconds = 60.0;

int usageError(const std::string& message) {
    std::fprintf(stderr,
                 "pxm render: %s\n"
                 "usage: pxm render [MODULE] -o OUT.wav|OUT.flac|OUT.ogg [--seconds S | --chunks N] [PACK OPTIONS]\n"
                 "  MODULE        packed module or XM (default: the embedded song)\n"
                 "  --seconds S   length in seconds (default %g)\n"
                 "  --chunks N    length in ring chunks of 20 ms\n"
                 "  PACK OPTIONS  for an XM, packed in memory as by pxm pack: %s\n",
                 message.c_str(), kDefaultSeconds, packOptionsUsage().c_str());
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
    tools::PackOptions pack;
    std::string refusal;  // a pack option that is well formed but cannot be done
};

// Reads the arguments; an empty string on success, else what is wrong.
std::string parseOptions(const Args& args, RenderOptions& options) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        std::string problem;
        const PackOptionRead read = readPackOption(args, i, options.pack, problem);
        if (read == PackOptionRead::usageError) return problem;
        if (read == PackOptionRead::refused) options.refusal = problem;
        if (read != PackOptionRead::notPackOption) continue;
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
    if (options.output.empty()) return "no output file (-o OUT.wav, OUT.flac or OUT.ogg)";
    if (options.seconds && options.chunks) return "give --seconds or --chunks, not both";
    return {};
}

int fail(const std::string& message) {
    std::fprintf(stderr, "pxm render: %s\n", message.c_str());
    return 1;
}

// Closes and removes an output file left unfinished, so that a failed render leaves no file that
// looks whole.
void discard(SNDFILE* file, const std::string& path) {
    sf_close(file);
    std::remove(path.c_str());
}

}  // namespace

int runRender(const Args& args) {
    RenderOptions options;
    if (const std::string problem = parseOptions(args, options); !problem.empty()) return usageError(problem);
    if (!options.refusal.empty()) return fail(options.refusal);

    // The geometry of live playback, without a device; it sets the chunk length.
    setOutputGeometry(kRate);
    long long frames = 0;
    if (options.chunks) {
        frames = *options.chunks * chunkFrames;
    } else {
        frames = std::llround(options.seconds.value_or(kDefaultSeconds) * kRate);
        if (frames == 0) frames = 1;
    }
    const long long chunks = (frames + chunkFrames - 1) / chunkFrames;
    const OutputFormat format = outputFormatFor(options.output, static_cast<uint64_t>(frames), kRate);
    if (format.sndfileFormat == 0) return format.usageError ? usageError(format.problem) : fail(format.problem);

    ModuleInput input;
    const std::string moduleName = options.module.empty() ? "embedded song" : options.module;
    if (options.module.empty()) {
        input.image = embeddedSongImage();
    } else {
        input = readModuleInput(options.module, options.pack);
        if (!input.error.empty()) return fail(input.error);
    }
    for (const std::string& note : input.notes) std::printf("note: %s\n", note.c_str());
    LoadResult loaded = loadSongChecked(input.image.data(), input.image.size());
    if (loaded.song == nullptr) return fail(moduleName + ": " + loaded.error);

    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 2;
    info.format = format.sndfileFormat;
    SNDFILE* file = sf_open(options.output.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        freeSong(loaded.song);
        return fail("cannot write '" + options.output + "': " + sf_strerror(nullptr));
    }

    long long framesLeft = frames;
    std::string writeError;
    const bool rendered = renderOfflineChunks(*loaded.song, kMasterVolume, static_cast<int32_t>(chunks),
                                              [&](const int16_t* samples, int32_t chunkLength) {
        const sf_count_t count = std::min<sf_count_t>(chunkLength, framesLeft);
        if (count <= 0 || !writeError.empty()) return;
        if (sf_writef_short(file, samples, count) != count) writeError = sf_strerror(file);
        framesLeft -= count;
    });
    freeSong(loaded.song);
    if (!rendered) {
        discard(file, options.output);
        return fail("out of memory for the render buffers");
    }
    if (!writeError.empty()) {
        discard(file, options.output);
        return fail("writing '" + options.output + "' failed: " + writeError);
    }
    // The sizes in the header and the encoder's last blocks are written on close.
    if (sf_close(file) != 0) {
        std::remove(options.output.c_str());
        return fail("finishing '" + options.output + "' failed: " + sf_strerror(nullptr));
    }
    std::printf("%s: %lld frames (%.3f s) of %s at %u Hz, 16-bit stereo, %s\n", options.output.c_str(), frames,
                static_cast<double>(frames) / kRate, moduleName.c_str(), kRate, format.name);
    return 0;
}

}  // namespace gf::pxm
