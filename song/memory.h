// Every buffer of the system is a separate zero-filled block, released as a whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gf {

// A block of `size` zero bytes, or null when none can be had (also for a size of 0).
void* allocZeroed(size_t size);
// Releases a block from allocZeroed; null is a no-op.
void freeBlock(void* block);

// For tests of running out of memory: allocZeroed fails the `nth` call from now on (1 is the
// next one) and only that one; 0 fails none. Set it on the thread that loads, with no render
// thread running.
void failAllocation(int64_t nth);
// Calls of allocZeroed with a size above 0 so far, to count what an operation allocates.
int64_t allocationCount();

}  // namespace gf
