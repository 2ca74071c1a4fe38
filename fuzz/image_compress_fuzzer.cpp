// Fuzzes the tools' side of the song image: images of up to a megabyte made from a small input are
// compressed, the stream must fit the bound its buffer is sized by (ASan sees any write past it) and
// decompress to the same bytes. The input: 3 bytes of length (taken modulo 1 MiB, plus one), a noise mask, and a
// pattern repeated over the length with noise under the mask on top: from all-repeats (mask 0) to
// noise (mask 0xff), with the pattern's period setting how far back its repeats lie.
// Up to 1 MiB: level 10's search grows faster than the length on noise of few bits (mask 0x65,
// under this build's instrumentation: 1 MiB 8.5 s, 2 MiB 74 s, 3.8 MB 8 min 49 s), and a fuzzer
// that meets such an input times out. The sizes where UCL's own formula fails (2 MiB and up) are
// held to the bound by the unit tests' 3 MiB of noise and 2 MiB of far-back copies.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "song/compressed_image.h"
#include "song/memory.h"
#include "tools/image_compress/compress_image.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const size_t length = 1 + (static_cast<size_t>(data[0] | data[1] << 8 | data[2] << 16) % (1u << 20));
    const uint8_t mask = data[3];
    const uint8_t* pattern = data + 4;
    const size_t period = size - 4;
    std::vector<uint8_t> image(length);
    uint32_t state = 0x9e3779b9u ^ static_cast<uint32_t>(size);
    for (size_t i = 0; i < length; ++i) {
        state = state * 1664525u + 1013904223u;
        const uint8_t base = period != 0 ? pattern[i % period] : 0;
        image[i] = static_cast<uint8_t>(base ^ (static_cast<uint8_t>(state >> 24) & mask));
    }
    const std::vector<uint8_t> stream = gf::tools::compressImage(image);
    require(!stream.empty() && stream.size() <= gf::tools::compressedImageBoundBytes(length));
    const gf::DecompressedImage back = gf::decompressImage(stream.data(), stream.size());
    require(back.bytes != nullptr && back.size == length);
    for (size_t i = 0; i < length; ++i) require(back.bytes[i] == image[i]);
    gf::freeBlock(back.bytes);
    return 0;
}
