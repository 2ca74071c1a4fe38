// Every buffer of the system is a separate zero-filled block, released as a whole.
#pragma once

#include <cstddef>

namespace gf {

// A block of `size` zero bytes, or null when none can be had (also for a size of 0).
void* allocZeroed(size_t size);
// Releases a block from allocZeroed; null is a no-op.
void freeBlock(void* block);

}  // namespace gf
