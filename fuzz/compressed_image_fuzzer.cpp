// Fuzzes the program's start: the compressed song image is decompressed and then goes through
// the checked loader. Any stream is either refused with a message or gives an image of exactly
// the size it declares; neither step reads or writes outside its blocks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "song/compressed_image.h"
#include "song/loader.h"
#include "song/little_endian.h"
#include "song/memory.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

// The codec library reports every block it rejects on stderr; those are expected here.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const gf::DecompressedImage image = gf::decompressImage(data, size);
    if (image.bytes == nullptr) {
        require(image.error != nullptr && image.size == 0);
        return 0;
    }
    require(image.error == nullptr && size >= gf::kCompressedImageHeaderBytes && image.size == gf::readU32(data));
    const gf::LoadResult loaded = gf::loadSongChecked(image.bytes, image.size);
    gf::freeBlock(image.bytes);
    if (loaded.song == nullptr) {
        require(!loaded.error.empty());
        return 0;
    }
    gf::freeSong(loaded.song);
    return 0;
}
