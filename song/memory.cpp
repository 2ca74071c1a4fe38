#include "song/memory.h"

#include <atomic>
#include <cstdlib>

namespace gf {

namespace {

// Blocks are taken on one thread at a time (the main thread, before and between playbacks); the
// counters are atomic only so that a stray reader on another thread sees whole values.
std::atomic<int64_t> allocations{0};
std::atomic<int64_t> failingAllocation{0};  // the count at which to fail; 0 for none

}  // namespace

void* allocZeroed(size_t size) {
    if (size == 0) return nullptr;
    const int64_t count = allocations.load(std::memory_order_relaxed) + 1;
    allocations.store(count, std::memory_order_relaxed);
    if (count == failingAllocation.load(std::memory_order_relaxed)) return nullptr;
    return std::calloc(1, size);
}

void freeBlock(void* block) { std::free(block); }

void failAllocation(int64_t nth) {
    failingAllocation.store(nth > 0 ? allocations.load(std::memory_order_relaxed) + nth : 0,
                            std::memory_order_relaxed);
}

int64_t allocationCount() { return allocations.load(std::memory_order_relaxed); }

}  // namespace gf
