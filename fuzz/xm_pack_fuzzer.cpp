// Fuzzes the XM reader and the packer: any file is refused by the reader, refused by the packer,
// or packed into a module that keeps every limit and that the checked loader takes. With bit 5 of
// the flags word the module is fitted into a small budget (--fit) instead: refused, or no larger
// than the budget inside a player.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "packer/codec_encoder.h"
#include "packer/xm_packer.h"
#include "packer/xm_reader.h"
#include "platform/codec.h"
#include "song/loader.h"
#include "song/module_check.h"
#include "tools/pack/module_fit.h"
#include "tools/pack/module_size.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "xm_pack_fuzzer: %s\n", what);
    std::abort();
}

// The n-th codec with an encoder, counting round.
gf::Codec encoder(unsigned n) {
    static const std::vector<gf::Codec> encoders = [] {
        std::vector<gf::Codec> list;
        for (const gf::CodecInfo& c : gf::kCodecs) {
            if (gf::hasEncoder(c.codec)) list.push_back(c.codec);
        }
        return list;
    }();
    return encoders[n % encoders.size()];
}

// The pack options come from the flags word's unused bits, so that the fuzzer reaches every
// encoder and the linear-periods path from the file alone: bits 1..3 the codec, bit 4 --linear,
// the high byte the gain and cross-fade; bit 5 fits into 2, 4, 8 or 16 KB by bits 6..7.
gf::packer::PackOptions optionsFrom(uint16_t flags) {
    gf::packer::PackOptions options;
    options.codec = encoder((flags >> 1) & 7);
    options.linearPeriods = (flags & 0x10) != 0;
    options.gain = static_cast<uint8_t>(flags >> 8 & 0x0F);
    options.crossfadePercent = static_cast<uint8_t>((flags >> 12) * 6);
    return options;
}

}  // namespace

// The codec library reports every block it rejects on stderr; those are expected here.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const gf::packer::XmReadResult xm = gf::packer::readXm(data, size);
    if (!xm.error.empty()) return 0;
    const uint16_t flags = xm.module.flags;
    uint64_t budget = 0;
    gf::packer::PackResult packed;
    if ((flags & 0x20) != 0) {
        budget = uint64_t{2048} << (flags >> 6 & 3);
        gf::tools::FitResult fit = gf::tools::fitXm(xm.module, optionsFrom(flags), budget);
        packed = std::move(fit.packed);
        if (packed.error.empty()) {
            require(fit.moduleBytes == gf::tools::moduleBytesInPlayer(packed.image), "the fit misnames its size");
            require(fit.moduleBytes <= budget, "the fitted module is over its budget");
        }
    } else {
        packed = gf::packer::packXm(xm.module, optionsFrom(flags));
    }
    if (!packed.error.empty()) {
        require(packed.image.empty(), "a refused module still has an image");
        return 0;
    }
    require(gf::checkModule(packed.image.data(), packed.image.size()).empty(), "the packed module breaks a limit");
    const gf::LoadResult loaded = gf::loadSongChecked(packed.image.data(), packed.image.size());
    if (loaded.song == nullptr) std::fprintf(stderr, "loader: %s\n", loaded.error.c_str());
    require(loaded.song != nullptr, "the loader refuses the packed module");
    gf::freeSong(loaded.song);
    return 0;
}
