/*
 * Turns a song image into a header followed by NRV2B data, and tells how large the result is.
 * compressedImageBytes and compressedImageSizeText run the compression itself and keep only its
 * length, so asking for a size costs as much as making the stream.
 */
#include "tools/image_compress/compress_image.h"

#include <ucl/ucl.h>

#include "song/compressed_image.h"
#include "song/little_endian.h"

namespace gf::tools {

size_t compressedImageBoundBytes(size_t imageBytes) {
    return kCompressedImageHeaderBytes + compressedStreamMaxBytes(imageBytes);
}

std::vector<uint8_t> compressImage(const std::vector<uint8_t>& image) {
    if (image.empty() || image.size() > kCompressedImageMaxBytes) return {};
    // The compressor is not told its buffer's size: the buffer holds its worst case.
    std::vector<uint8_t> stream(compressedImageBoundBytes(image.size()));
    ucl_uint written = 0;
    // Level 10, the strongest.
    if (ucl_nrv2b_99_compress(image.data(), static_cast<ucl_uint>(image.size()),
                              stream.data() + kCompressedImageHeaderBytes, &written, nullptr, 10, nullptr,
                              nullptr) != UCL_E_OK)
        return {};
    // Cut from the worst case to what was written, so that size() is the stream's real length.
    stream.resize(kCompressedImageHeaderBytes + written);
    writeU32(stream.data(), static_cast<uint32_t>(image.size()));
    return stream;
}

size_t compressedImageBytes(const std::vector<uint8_t>& image) { return compressImage(image).size(); }

std::string compressedImageSizeText(const std::vector<uint8_t>& image) {
    // Without this case the empty stream compressImage returns would be listed as 0 bytes.
    if (image.size() > kCompressedImageMaxBytes)
        return "none: the image is " + std::to_string(image.size()) + " bytes, more than the " +
               std::to_string(kCompressedImageMaxBytes) + " bytes a player takes";
    return std::to_string(compressedImageBytes(image)) + " bytes (compressed)";
}

}  // namespace gf::tools
