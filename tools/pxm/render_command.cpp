// pxm render: the song as the device would receive it, written to a sound file.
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
#include "platform/plain_number.h"
#include "song/loader.h"
#include "tools/file_io/file_io.h"
#include "tools/pxm/commands.h"
#include "tools/pxm/module_input.h"
#include "tools/pxm/output_format.h"
#include "tools/pxm/pack_options.h"
#include "tools/pxm/sound_file.h"

namespace gf::pxm {

namespace {

constexpr uint32_t kRate = kOutputRate;
constexpr double kDefaultSeconds = 60.0;
// As many 884-frame chunks as a day of seconds fills, whole.
constexpr long long kMaxChunks = static_cast<long long>(kMaxOptionSeconds * kRate) / 884;

int usageError(const std::string& message) {
    std::fprintf(stderr,
                 "pxm render: %s\n"
                 "usage: pxm render [MODULE] -o OUT.wav|OUT.flac|OUT.ogg [--seconds S | --chunks N] [PACK OPTIONS]\n"
                 "  MODULE        packed module or XM (default: the embedded song)\n"
                 "  --seconds S   length in seconds, plain decimal, above 0 and up to 86400 (default %g)\n"
                 "  --chunks N    length in ring chunks of 20 ms, a whole number from 1 to %lld (the same day)\n"
                 "  PACK OPTIONS  for an XM, packed in memory as by pxm pack: %s\n",
                 message.c_str(), kDefaultSeconds, kMaxChunks, packOptionsUsage().c_str());
    return 2;
}

// The defaults carry meaning: an empty module stands for the embedded song, and with neither
// seconds nor chunks set the length is kDefaultSeconds. The two lengths are optionals so that
// giving both can be told from giving one.
struct RenderOptions {
    std::string module;
    bool moduleGiven = false;
    bool packOptionGiven = false;
    std::string output;
    std::optional<double> seconds;
    std::optional<long long> chunks;
    packer::PackOptions pack;
    std::string refusal;  // a pack option that is well formed but cannot be done
};

// Reads the arguments; an empty string on success, else what is wrong.
std::string parseOptions(const Args& args, RenderOptions& options) {
    OptionsSeen seen;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        // Both spellings of the output option are counted as one, so "-o a.wav --output b.wav" is
        // refused as a repeat. Option values don't pass through here, because the branches below
        // step over them with ++i.
        if (seen.repeated(arg == "--output" ? "-o" : arg)) return arg + " given twice";
        std::string problem;
        const PackOptionRead read = readPackOption(args, i, options.pack, problem);
        if (read == PackOptionRead::usageError) return problem;
        // A refusal doesn't stop the reading: a usage error further along still wins and exits
        // with 2, and only if the rest is well formed does runRender report the refusal and exit
        // with 1.
        if (read == PackOptionRead::refused) options.refusal = problem;
        if (read != PackOptionRead::notPackOption) {
            options.packOptionGiven = true;
            continue;
        }
        if (arg == "-o" || arg == "--output") {
            if (!hasValue) return "-o needs a file name";
            options.output = args[++i];
        } else if (arg == "--seconds") {
            double seconds = 0.0;
            // The order of these tests matters. args[++i] is reached only when a value exists, and
            // the range tests read what the parse has just stored. After the step, args[i] is the
            // value, which is what the message quotes.
            if (!hasValue || !parsePlainDecimal(args[++i].c_str(), seconds) || seconds <= 0.0 ||
                seconds > kMaxOptionSeconds)
                return "--seconds takes a plain decimal number above 0 and up to 86400" +
                       (hasValue ? ", not '" + args[i] + "'" : std::string());
            options.seconds = seconds;
        } else if (arg == "--chunks") {
            int64_t count = 0;
            if (!hasValue || !parseWholeNumber(args[++i].c_str(), count) || count < 1 || count > kMaxChunks)
                return "--chunks takes a whole number from 1 to " + std::to_string(kMaxChunks) +
                       (hasValue ? ", not '" + args[i] + "'" : std::string());
            options.chunks = count;
        } else if (!arg.empty() && arg[0] == '-') {
            return "unknown option '" + arg + "'";
        } else if (!options.moduleGiven) {
            // An empty name can't be let through, since runRender reads an empty module as a
            // request for the embedded song and would render that instead.
            if (arg.empty()) return "an empty module name (leave it out for the embedded song)";
            options.module = arg;
            options.moduleGiven = true;
        } else {
            return "more than one module given ('" + options.module + "', '" + arg + "')";
        }
    }
    if (options.output.empty()) return "no output file (-o OUT.wav, OUT.flac or OUT.ogg)";
    if (options.seconds && options.chunks) return "give --seconds or --chunks, not both";
    return {};
}

// For requests that were well formed but could not be carried out: exit status 1, without the
// usage text, where usageError gives 2.
int fail(const std::string& message) {
    std::fprintf(stderr, "pxm render: %s\n", message.c_str());
    return 1;
}

}  // namespace

// Everything that can be refused from the arguments, the output name or the module is settled
// before the output is opened, so those failures create no file. From the load on, each exit has
// to free the song, and from a successful open on, it also has to close or discard the sound file.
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
        // A very short length can round to nothing: at 44100 Hz, 0.00001 s is 0.441 frames, which
        // llround makes 0. One frame is the least that is written.
        if (frames == 0) frames = 1;
    }
    // Rounded up, so that the chunks cover all the frames. With 884-frame chunks, 1000 frames give
    // (1000 + 883) / 884 = 2 chunks, or 1768 rendered frames, of which the callback below drops
    // the last 768.
    const long long chunks = (frames + chunkFrames - 1) / chunkFrames;
    const OutputFormat format = outputFormatFor(options.output, static_cast<uint64_t>(frames), kRate);
    // A format of 0 means the output was turned down; usageError then decides between exit status
    // 2 with the usage text and 1 without it.
    if (format.sndfileFormat == 0) return format.usageError ? usageError(format.problem) : fail(format.problem);

    // Compared before anything is opened, because finishing the output puts it in place under its
    // name and would replace the module.
    if (!options.module.empty() && tools::sameFile(options.module, options.output))
        return fail(options.output + ": the output is the module being rendered; give another name with -o");
    ModuleInput input;
    const std::string moduleName = options.module.empty() ? "embedded song" : options.module;
    if (options.module.empty()) {
        input.image = embeddedSongImage();
    } else {
        input = readModuleInput(options.module, options.pack);
        if (!input.error.empty()) return fail(input.error);
    }
    for (const std::string& note : input.notes) std::printf("note: %s\n", note.c_str());
    if (options.packOptionGiven && !input.packedHere)
        std::printf("note: %s is a packed module already; the pack options do not apply and are left out\n",
                    moduleName.c_str());
    LoadResult loaded = loadSongChecked(input.image.data(), input.image.size());
    if (loaded.song == nullptr) return fail(moduleName + ": " + loaded.error);

    SF_INFO info{};
    info.samplerate = static_cast<int>(kRate);
    info.channels = 2;
    info.format = format.sndfileFormat;
    SoundFile sound;
    if (const std::string problem = openSoundFile(sound, options.output, info); !problem.empty()) {
        freeSong(loaded.song);
        return fail(problem);
    }

    // Counts down what is still to be written, so the last chunk is cut to the exact length: for
    // 1000 frames in chunks of 884, the writes are 884 and then 116.
    long long framesLeft = frames;
    const bool rendered = renderOfflineChunks(*loaded.song, kMasterVolume, static_cast<int32_t>(chunks),
                                              [&](const int16_t* samples, int32_t chunkLength) {
        const long long count = std::min<long long>(chunkLength, framesLeft);
        if (count <= 0) return;
        // The result isn't looked at here. A failed write stays recorded in sound, later calls
        // return at once, and closeSoundFile reports the reason after the render has run through.
        writeSoundFrames(sound, samples, count);
        framesLeft -= count;
    });
    freeSong(loaded.song);
    if (!rendered) {
        discardSoundFile(sound);
        return fail("out of memory for the render buffers");
    }
    // Success is printed only after this, as the last encoded blocks and the rename can still
    // fail.
    if (const std::string problem = closeSoundFile(sound); !problem.empty()) return fail(problem);
    std::printf("%s: %lld frames (%.3f s) of %s at %u Hz, 16-bit stereo, %s\n", options.output.c_str(), frames,
                static_cast<double>(frames) / kRate, moduleName.c_str(), kRate, format.name);
    return 0;
}

}  // namespace gf::pxm
