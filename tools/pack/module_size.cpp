#include "tools/pack/module_size.h"

#include "tools/image_compress/compress_image.h"

namespace gf::tools {

uint64_t moduleBytesInPlayer(const std::vector<uint8_t>& image) {
    const size_t compressed = compressedImageBytes(image);
    // No stream for an image a player cannot carry: its raw size still orders the choices.
    return compressed != 0 ? compressed : image.size();
}

}  // namespace gf::tools
