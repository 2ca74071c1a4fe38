// Measures pxm pack --fit against packing with one codec: for each budget, the song-wide SNR of
// the fitted module and of the best pack that uses one codec and one rate for every sample (with
// what play never reaches cut, and gain 0) and fits the same budget.
//   gf_fit_compare SONG.xm [--linear] BYTES...
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "packer/codec_encoder.h"
#include "packer/xm_reader.h"
#include "tools/file_io/file_io.h"
#include "tools/pack/module_fit.h"

int main(int argc, char** argv) {
    using namespace gf;
    if (argc < 3) {
        std::fprintf(stderr, "usage: gf_fit_compare SONG.xm [--linear] BYTES...\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!tools::readWholeFile(argv[1], bytes, error)) {
        std::fprintf(stderr, "gf_fit_compare: %s\n", error.c_str());
        return 1;
    }
    const packer::XmReadResult xm = packer::readXm(bytes.data(), bytes.size());
    if (!xm.error.empty()) {
        std::fprintf(stderr, "gf_fit_compare: %s: %s\n", argv[1], xm.error.c_str());
        return 1;
    }
    packer::PackOptions options;
    std::vector<uint64_t> budgets;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--linear") options.linearPeriods = true;
        else budgets.push_back(std::strtoull(argv[i], nullptr, 10));
    }
    // Every single-codec, single-rate pack: its size inside a player and its song-wide SNR.
    struct Plain {
        const char* codec;
        uint32_t divisor;
        uint64_t bytes;
        double snr;
    };
    std::vector<Plain> plains;
    for (const CodecOption& codec : kCodecOptions) {
        if (!codec.hasEncoder) continue;
        for (uint32_t divisor : {1u, 2u, 4u, 8u}) {
            tools::FitRestriction one;
            one.codecs = {codec.codec};
            one.divisor = divisor;
            one.gainZeroOnly = true;
            const tools::FitResult r = tools::fitXm(xm.module, options, 1u << 30, one);
            if (!r.packed.error.empty()) {
                std::fprintf(stderr, "gf_fit_compare: %s: %s\n", argv[1], r.packed.error.c_str());
                return 1;
            }
            plains.push_back({codec.optionName, divisor, r.moduleBytes, r.songSnrDb});
            std::printf("  one codec: %-8s rate 1/%u  %7llu bytes  song-wide SNR %6.2f dB\n", codec.optionName, divisor,
                        static_cast<unsigned long long>(r.moduleBytes), r.songSnrDb);
        }
    }
    for (uint64_t budget : budgets) {
        const tools::FitResult fit = tools::fitXm(xm.module, options, budget);
        const Plain* best = nullptr;
        for (const Plain& p : plains) {
            if (p.bytes <= budget && (best == nullptr || p.snr > best->snr)) best = &p;
        }
        std::printf("%s budget %llu: ", argv[1], static_cast<unsigned long long>(budget));
        if (!fit.packed.error.empty()) std::printf("--fit refused (%s)", fit.packed.error.c_str());
        else std::printf("--fit %6.2f dB in %llu bytes", fit.songSnrDb, static_cast<unsigned long long>(fit.moduleBytes));
        if (best) std::printf("; one codec best %s at 1/%u %6.2f dB in %llu bytes\n", best->codec, best->divisor,
                              best->snr, static_cast<unsigned long long>(best->bytes));
        else std::printf("; no one-codec pack fits\n");
    }
    return 0;
}
