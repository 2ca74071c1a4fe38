/*
 * Turns the compressed song image into a block of its declared size, or into a result that carries
 * only an error text. Both sizes are checked before anything is allocated, then the stream is
 * decoded from a padded copy, and the decoder's verdict and byte count decide whether the image is
 * handed out.
 */
#include "song/compressed_image.h"

#include <cstring>

#include <ucl/ucl.h>

#include "song/little_endian.h"
#include "song/memory.h"

namespace gf {
namespace {

// The decoder checks the input's end only after taking the bits it needs next: it may read a
// few bytes past the stream before it stops. Its copy of the stream ends in this many zeros.
constexpr size_t kStreamTailBytes = 16;

DecompressedImage refuse(const char* error) {
    DecompressedImage result;
    result.error = error;
    return result;
}

}  // namespace

DecompressedImage decompressImage(const uint8_t* stream, size_t streamSize) {
    if (streamSize < kCompressedImageHeaderBytes) return refuse("compressed image shorter than its header");
    const uint32_t size = readU32(stream);
    if (size == 0 || size > kCompressedImageMaxBytes)
        return refuse("compressed image size 0 or over 16 MiB");
    const size_t bits = streamSize - kCompressedImageHeaderBytes;
    // This also keeps bits within ucl_uint: the largest image, 16777216 bytes, allows 33554496.
    if (bits > compressedStreamMaxBytes(size)) return refuse("compressed image longer than its size");
    uint8_t* image = static_cast<uint8_t*>(allocZeroed(size));
    uint8_t* padded = static_cast<uint8_t*>(allocZeroed(bits + kStreamTailBytes));
    if (image == nullptr || padded == nullptr) {
        freeBlock(image);
        freeBlock(padded);
        return refuse("out of memory for the song image");
    }
    std::memcpy(padded, stream + kCompressedImageHeaderBytes, bits);

    // Goes in as the room in image and comes back as the bytes produced, hence the comparison with
    // size below.
    ucl_uint written = size;
    // The length given is bits, without the zero tail, so running past the real stream still
    // counts as an input overrun.
    const int result = ucl_nrv2b_decompress_safe_8(padded, static_cast<ucl_uint>(bits), image, &written, nullptr);
    freeBlock(padded);
    const char* error = nullptr;
    if (result == UCL_E_INPUT_OVERRUN)
        error = "compressed image cut short";
    else if (result == UCL_E_OUTPUT_OVERRUN)
        error = "compressed image longer than its size";
    else if (result == UCL_E_INPUT_NOT_CONSUMED)
        error = "compressed image has bytes after its end";
    else if (result != UCL_E_OK)
        error = "compressed image corrupt";
    else if (written != size)
        error = "compressed image shorter than its size";
    if (error != nullptr) {
        freeBlock(image);
        return refuse(error);
    }
    DecompressedImage done;
    // The caller owns the block from here.
    done.bytes = image;
    done.size = size;
    return done;
}

}  // namespace gf
