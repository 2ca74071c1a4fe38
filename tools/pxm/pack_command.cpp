#include <cmath>
#include <cstdio>
#include <string>

#include "platform/codec.h"
#include "tools/pack/file_io.h"
#include "tools/pack/xm_packer.h"
#include "tools/pack/xm_reader.h"
#include "tools/pxm/commands.h"

namespace gf::pxm {

namespace {

// The codecs a sample can be packed with, as the usage line lists them.
std::string encoderChoices() {
    std::string choices;
    for (const CodecInfo& c : kCodecs) {
        if (!c.hasEncoder) continue;
        if (!choices.empty()) choices += '|';
        choices += c.optionName;
    }
    return choices;
}

int usage(const std::string& problem) {
    std::fprintf(stderr,
                 "pxm pack: %s\n"
                 "usage: pxm pack SONG.xm -o SONG.pxm [--codec %s] [--gain N]"
                 " [--crossfade P]\n",
                 problem.c_str(), encoderChoices().c_str());
    return 2;
}

bool parseNumber(const std::string& text, int low, int high, int& value) {
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoi(text);
    return value >= low && value <= high;
}

}  // namespace

int runPack(const Args& args) {
    std::string input, output;
    tools::PackOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "-o" || a == "--codec" || a == "--gain" || a == "--crossfade") {
            if (!hasValue) return usage(a + " needs a value");
            const std::string& v = args[++i];
            int n = 0;
            if (a == "-o") {
                output = v;
            } else if (a == "--codec") {
                const CodecInfo* chosen = nullptr;
                for (const CodecInfo& c : kCodecs) {
                    if (v == c.optionName) chosen = &c;
                }
                if (chosen == nullptr) return usage("unknown codec '" + v + "'");
                if (!chosen->hasEncoder) {
                    std::fprintf(stderr, "pxm pack: %s has no encoder; choose another codec\n", chosen->name);
                    return 1;
                }
                options.codec = chosen->codec;
            } else if (a == "--gain") {
                if (!parseNumber(v, 0, 255, n)) return usage("--gain takes 0 to 255, not '" + v + "'");
                options.gain = static_cast<uint8_t>(n);
            } else {
                if (!parseNumber(v, 0, 100, n)) return usage("--crossfade takes 0 to 100, not '" + v + "'");
                options.crossfadePercent = static_cast<uint8_t>(n);
            }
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
    return 0;
}

}  // namespace gf::pxm
