#include "song/compressed_image.h"

#include "LzmaDec.h"
#include "song/little_endian.h"
#include "song/memory.h"

namespace gf {
namespace {

// The decoder's probability tables come from the same allocator as every other block.
void* allocTables(void*, size_t size) { return allocZeroed(size); }
void freeTables(void*, void* block) { freeBlock(block); }
ISzAlloc tableAllocator = {allocTables, freeTables};

DecompressedImage refuse(const char* error) {
    DecompressedImage result;
    result.error = error;
    return result;
}

}  // namespace

DecompressedImage decompressImage(const uint8_t* stream, size_t streamSize) {
    if (streamSize < kCompressedImageHeaderBytes) return refuse("compressed image shorter than its 9-byte header");
    const uint32_t size = readU32(stream);
    if (size == 0 || size > kCompressedImageMaxBytes)
        return refuse("compressed image declares a size of 0 or over 16 MiB");
    uint8_t* image = static_cast<uint8_t*>(allocZeroed(size));
    if (image == nullptr) return refuse("out of memory for the song image");

    SizeT written = size;
    SizeT read = streamSize - kCompressedImageHeaderBytes;
    ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
    const SRes result = LzmaDecode(image, &written, stream + kCompressedImageHeaderBytes, &read, stream + 4,
                                   LZMA_PROPS_SIZE, LZMA_FINISH_END, &status, &tableAllocator);
    const char* error = nullptr;
    if (result == SZ_ERROR_MEM)
        error = "out of memory for the decompressor";
    else if (result == SZ_ERROR_UNSUPPORTED)
        error = "compressed image has unsupported LZMA properties";
    else if (result == SZ_ERROR_INPUT_EOF || status == LZMA_STATUS_NEEDS_MORE_INPUT)
        error = "compressed image ends before its declared size";
    else if (result != SZ_OK)
        error = "compressed image is corrupt";
    else if (written != size)
        error = "compressed image ends before its declared size";
    else if (read != streamSize - kCompressedImageHeaderBytes)
        error = "compressed image holds more than its declared size";
    if (error != nullptr) {
        freeBlock(image);
        return refuse(error);
    }
    DecompressedImage done;
    done.bytes = image;
    done.size = size;
    return done;
}

}  // namespace gf
