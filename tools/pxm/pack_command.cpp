#include <cmath>
#include <cstdio>
#include <string>

#include "tools/image_compress/compress_image.h"
#include "tools/pack/file_io.h"
#include "tools/pack/xm_packer.h"
#include "tools/pack/xm_reader.h"
#include "tools/pxm/commands.h"
#include "tools/pxm/pack_options.h"

namespace gf::pxm {

namespace {

int usage(const std::string& problem) {
    std::fprintf(stderr, "pxm pack: %s\nusage: pxm pack SONG.xm -o SONG.pxm %s\n", problem.c_str(),
                 packOptionsUsage().c_str());
    return 2;
}

}  // namespace

int runPack(const Args& args) {
    std::string input, output;
    tools::PackOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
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
            return usage("unknown option '" + a + "'");
        } else if (input.empty()) {
            input = a;
        } else {
            return usage("more than one input file");
        }
    }
    if (input.empty()) return usage("no XM file given");
    if (output.empty()) return usage("no output file given (-o)");

    std::vector<uint8_t> bytes;
    std::string error;
    if (!tools::readWholeFile(input, bytes, error)) {
        std::fprintf(stderr, "pxm pack: %s\n", error.c_str());
        return 1;
    }
    const tools::XmReadResult xm = tools::readXm(bytes.data(), bytes.size());
    if (!xm.error.empty()) {
        std::fprintf(stderr, "pxm pack: %s: %s\n", input.c_str(), xm.error.c_str());
        return 1;
    }
    const tools::PackResult packed = tools::packXm(xm.module, options);
    if (!packed.error.empty()) {
        std::fprintf(stderr, "pxm pack: %s: refused: %s\n", input.c_str(), packed.error.c_str());
        return 1;
    }
    for (const tools::PackedSampleReport& s : packed.samples) {
        std::printf("instrument %3d sample %2d %-22s %8u frames  %8u bytes  ", s.instrument, s.sample,
                    ("\"" + s.name + "\"").c_str(), s.frames, s.chunkBytes);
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
    std::printf("inside a player: %zu bytes (compressed)\n", tools::compressedImageBytes(packed.image));
    return 0;
}

}  // namespace gf::pxm
