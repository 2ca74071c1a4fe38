/*
 * Packs an XM file into a module file from the command line and reports on each sample. Control
 * runs straight down: arguments are parsed, the input is read and parsed, and then one of two
 * packers runs, the fitting one when a byte budget was given and the plain one otherwise. Each
 * branch prints its own listing and writes its own image. The exit status is 0 on success, 2 for a
 * malformed command line and 1 for a refusal or a failed read or write. Nothing is written until
 * packing has succeeded.
 */
#include <cmath>
#include <cstdio>
#include <string>

#include "packer/xm_packer.h"
#include "packer/xm_reader.h"
#include "song/module_check.h"
#include "tools/file_io/file_io.h"
#include "tools/image_compress/compress_image.h"
#include "tools/pack/module_fit.h"
#include "tools/pxm/commands.h"
#include "tools/pxm/pack_options.h"

namespace gf::pxm {

namespace {

// Returns the exit status, so that a caller can report and leave in one statement.
int usage(const std::string& problem) {
    std::fprintf(stderr, "pxm pack: %s\nusage: pxm pack SONG.xm -o SONG.pxm %s\n", problem.c_str(),
                 packOptionsUsage().c_str());
    return 2;
}

// Infinity has no useful number: positive, no error at all, reads "exact", and negative reads "-".
// A finite 41.237 gives "41.24 dB".
std::string decibels(double db) {
    char text[32];
    if (std::isinf(db)) return db > 0 ? "exact" : "-";
    std::snprintf(text, sizeof text, "%.2f dB", db);
    return text;
}

// Any divisor other than 1, 2 or 4 is shown as "eighth", so a new divisor needs its own case here.
const char* rateName(uint32_t divisor) {
    return divisor == 1 ? "full" : divisor == 2 ? "half" : divisor == 4 ? "quarter" : "eighth";
}

// The fitted module's listing: per sample what was chosen, what it costs and what error it
// leaves in the song; then the totals.
void printFit(const tools::FitResult& fit) {
    for (const tools::FitChoice& c : fit.choices) {
        std::printf("instrument %3d sample %2d %-22s %8u frames  ", c.instrument, c.sample,
                    ("\"" + c.name + "\"").c_str(), c.frames);
        // The line begun above is still open: each early exit has to end it before moving on.
        if (c.frames == 0) {
            std::printf("empty\n");
            continue;
        }
        if (c.dropped) {
            std::printf("never heard: dropped\n");
            continue;
        }
        // The codec is looked up only for samples that were kept, and it must be one findCodec
        // knows, since the result is dereferenced at once.
        std::printf("%-15s gain %2u %-7s rate %-17s %8u kept %7u bytes (%7u in player)  SNR %-9s heard noise %s%s\n",
                    findCodec(c.codec)->name, c.gain, rateName(c.divisor),
                    c.rateLock.empty() ? "" : ("(" + c.rateLock + ")").c_str(), c.keptFrames, c.chunkBytes,
                    c.costBytes, decibels(c.snrDb).c_str(), decibels(c.noiseDb).c_str(),
                    c.cheaper.empty() ? "" : ("; not " + c.cheaper).c_str());
    }
    for (const std::string& note : fit.packed.notes) std::printf("note: %s\n", note.c_str());
    std::printf("fit: %llu of %llu bytes inside a player, image %zu bytes (the smallest choice %llu, every sample "
                "at its best %llu)\n",
                static_cast<unsigned long long>(fit.moduleBytes), static_cast<unsigned long long>(fit.budget),
                fit.packed.image.size(), static_cast<unsigned long long>(fit.smallestBytes),
                static_cast<unsigned long long>(fit.largestBytes));
    std::printf("song-wide SNR %s against the XM's own samples over %.1f s (heard-error estimate %s)\n",
                decibels(fit.songSnrDb).c_str(), fit.passSeconds, decibels(fit.estimatedSnrDb).c_str());
}

}  // namespace

int runPack(const Args& args) {
    std::string input, output;
    bool inputGiven = false;
    packer::PackOptions options;
    OptionsSeen seen;
    for (size_t i = 0; i < args.size(); ++i) {
        // Refers to the argument itself, not to args[i], so it still names the option after i has
        // moved on to a value.
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        // Values never reach this test, because reading an option moves i past them: in "-o -x",
        // "-x" is the output name and is not noted as an option.
        if (seen.repeated(a)) return usage(a + " given twice");
        std::string problem;
        const PackOptionRead read = readPackOption(args, i, options, problem);
        if (read == PackOptionRead::usageError) return usage(problem);
        if (read == PackOptionRead::refused) {
            std::fprintf(stderr, "pxm pack: %s\n", problem.c_str());
            return 1;
        }
        if (read == PackOptionRead::taken) continue;
        if (a == "-o") {
            if (!hasValue) return usage("-o needs a value");
            output = args[++i];
        } else if (!a.empty() && a[0] == '-') {
            // A lone "-" ends up here too, so it cannot stand for standard input.
            return usage("unknown option '" + a + "'");
        } else if (!inputGiven) {
            if (a.empty()) return usage("an empty file name for the XM");
            input = a;
            inputGiven = true;
        } else {
            return usage("more than one input file");
        }
    }
    if (!inputGiven) return usage("no XM file given");
    // An empty name after -o counts as none given.
    if (output.empty()) return usage("no output file given (-o)");
    // Checked before any work, as writing the module would replace the XM it came from.
    if (tools::sameFile(input, output)) {
        std::fprintf(stderr, "pxm pack: %s: the output is the input file; give another name with -o\n", output.c_str());
        return 1;
    }

    std::vector<uint8_t> bytes;
    std::string error;
    if (!tools::readWholeFile(input, bytes, error)) {
        std::fprintf(stderr, "pxm pack: %s\n", error.c_str());
        return 1;
    }
    // An empty result means the check found nothing wrong, so the input is already a packed
    // module. Asking before readXm gives the user this reason instead of a parse error.
    if (checkModule(bytes.data(), bytes.size()).empty()) {
        std::fprintf(stderr, "pxm pack: %s: a packed module already; there is nothing to pack\n", input.c_str());
        return 1;
    }
    const packer::XmReadResult xm = packer::readXm(bytes.data(), bytes.size());
    if (!xm.error.empty()) {
        std::fprintf(stderr, "pxm pack: %s: %s\n", input.c_str(), xm.error.c_str());
        return 1;
    }
    // Zero means that no budget was set.
    if (options.fitBytes != 0) {
        const tools::FitResult fit = tools::fitXm(xm.module, options, options.fitBytes);
        if (!fit.packed.error.empty()) {
            std::fprintf(stderr, "pxm pack: %s: refused: %s\n", input.c_str(), fit.packed.error.c_str());
            return 1;
        }
        // Printed before the write, so the listing appears even when the output cannot be written.
        printFit(fit);
        if (!tools::writeWholeFile(output, fit.packed.image, error)) {
            std::fprintf(stderr, "pxm pack: %s\n", error.c_str());
            return 1;
        }
        std::printf("module: %zu bytes written to %s\n", fit.packed.image.size(), output.c_str());
        return 0;
    }
    const packer::PackResult packed = packer::packXm(xm.module, options);
    if (!packed.error.empty()) {
        std::fprintf(stderr, "pxm pack: %s: refused: %s\n", input.c_str(), packed.error.c_str());
        return 1;
    }
    for (const packer::PackedSampleReport& s : packed.samples) {
        std::printf("instrument %3d sample %2d %-22s %8u frames  %8u bytes  ", s.instrument, s.sample,
                    ("\"" + s.name + "\"").c_str(), s.frames, s.chunkBytes);
        // Only positive infinity reads as exact; the sign test leaves negative infinity to the
        // numeric form below.
        if (s.frames == 0) std::printf("empty\n");
        else if (std::isinf(s.snrDb) && s.snrDb > 0) std::printf("SNR exact\n");
        else std::printf("SNR %6.2f dB\n", s.snrDb);
    }
    for (const std::string& note : packed.notes) std::printf("note: %s\n", note.c_str());
    if (!tools::writeWholeFile(output, packed.image, error)) {
        std::fprintf(stderr, "pxm pack: %s\n", error.c_str());
        return 1;
    }
    std::printf("module: %zu bytes written to %s\n", packed.image.size(), output.c_str());
    // Worked out from the image in memory; the fitted branch leaves this out because its listing
    // already gives a size inside a player.
    std::printf("inside a player: %s\n", tools::compressedImageSizeText(packed.image).c_str());
    return 0;
}

}  // namespace gf::pxm
