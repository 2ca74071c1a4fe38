#include "song/memory.h"

#include <cstdlib>

namespace gf {

void* allocZeroed(size_t size) {
    if (size == 0) return nullptr;
    return std::calloc(1, size);
}

void freeBlock(void* block) { std::free(block); }

}  // namespace gf
