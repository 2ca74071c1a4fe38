#include "tools/image_compress/compress_image.h"

#include <lzma.h>

#include "song/compressed_image.h"
#include "song/little_endian.h"

namespace gf::tools {
namespace {

// One raw LZMA1 stream at the strongest preset with the given literal and position bits, no end
// marker (the header gives the size). Empty when the encoder refuses.
std::vector<uint8_t> encodeStream(const std::vector<uint8_t>& image, uint32_t lc, uint32_t lp, uint32_t pb) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME)) return {};
    options.lc = lc;
    options.lp = lp;
    options.pb = pb;
    // The whole image fits in the window; a smaller window says so in the properties.
    options.dict_size = LZMA_DICT_SIZE_MIN;
    while (options.dict_size < image.size()) options.dict_size *= 2;
    options.ext_flags = 0;
    options.ext_size_low = static_cast<uint32_t>(image.size());
    options.ext_size_high = 0;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};

    std::vector<uint8_t> stream(kCompressedImageHeaderBytes + image.size() + image.size() / 2 + 1024);
    size_t at = kCompressedImageHeaderBytes;
    if (lzma_raw_buffer_encode(filters, nullptr, image.data(), image.size(), stream.data(), &at, stream.size()) !=
        LZMA_OK)
        return {};
    stream.resize(at);
    writeU32(stream.data(), static_cast<uint32_t>(image.size()));
    stream[4] = static_cast<uint8_t>((pb * 5 + lp) * 9 + lc);
    writeU32(stream.data() + 5, options.dict_size);
    return stream;
}

}  // namespace

std::vector<uint8_t> compressImage(const std::vector<uint8_t>& image) {
    if (image.empty() || image.size() > kCompressedImageMaxBytes) return {};
    std::vector<uint8_t> best;
    // Literal context 0..3 bits, position bits 0..2: the packed format's records are byte-aligned
    // but of mixed sizes, so which pays depends on the module.
    for (uint32_t lc = 0; lc <= 3; ++lc)
        for (uint32_t pb = 0; pb <= 2; ++pb) {
            std::vector<uint8_t> stream = encodeStream(image, lc, 0, pb);
            if (!stream.empty() && (best.empty() || stream.size() < best.size())) best = std::move(stream);
        }
    return best;
}

size_t compressedImageBytes(const std::vector<uint8_t>& image) { return compressImage(image).size(); }

}  // namespace gf::tools
