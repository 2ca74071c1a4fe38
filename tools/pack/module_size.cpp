#include "tools/pack/module_size.h"

#include <lzma.h>

namespace gf::tools {

uint64_t moduleBytesInPlayer(const std::vector<uint8_t>& image) {
    lzma_options_lzma options;
    if (lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME)) return image.size();
    // A dictionary larger than the input codes it the same; a smaller one is quicker to set up.
    uint32_t dictionary = LZMA_DICT_SIZE_MIN;
    while (dictionary < image.size() && dictionary < options.dict_size) dictionary *= 2;
    options.dict_size = dictionary;
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::vector<uint8_t> out(lzma_stream_buffer_bound(image.size()));
    size_t written = 0;
    if (lzma_raw_buffer_encode(filters, nullptr, image.data(), image.size(), out.data(), &written, out.size()) !=
        LZMA_OK)
        return image.size();
    return written;
}

}  // namespace gf::tools
