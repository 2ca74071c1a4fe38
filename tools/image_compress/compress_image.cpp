#include "tools/image_compress/compress_image.h"

#include <ucl/ucl.h>

#include "song/compressed_image.h"
#include "song/little_endian.h"

namespace gf::tools {

std::vector<uint8_t> compressImage(const std::vector<uint8_t>& image) {
    if (image.empty() || image.size() > kCompressedImageMaxBytes) return {};
    // UCL's bound on how far a stream can grow past its input.
    std::vector<uint8_t> stream(kCompressedImageHeaderBytes + image.size() + image.size() / 8 + 256);
    ucl_uint written = static_cast<ucl_uint>(stream.size() - kCompressedImageHeaderBytes);
    // Level 10, the strongest.
    if (ucl_nrv2b_99_compress(image.data(), static_cast<ucl_uint>(image.size()),
                              stream.data() + kCompressedImageHeaderBytes, &written, nullptr, 10, nullptr,
                              nullptr) != UCL_E_OK)
        return {};
    stream.resize(kCompressedImageHeaderBytes + written);
    writeU32(stream.data(), static_cast<uint32_t>(image.size()));
    return stream;
}

size_t compressedImageBytes(const std::vector<uint8_t>& image) { return compressImage(image).size(); }

}  // namespace gf::tools
