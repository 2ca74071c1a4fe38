// A thread of the program's own, and sleeping: a thin layer so that each system uses its
// native threads (the C++ library's threads bring a large runtime on Windows).
#pragma once

#include <cstdint>

namespace gf {

struct Thread;
using ThreadMain = int32_t (*)(void* parameter);

// Starts `main(parameter)` on a new thread; null when no thread can be had.
Thread* startThread(ThreadMain main, void* parameter);
// Waits for the thread to end and releases it; null is a no-op.
void joinThread(Thread* thread);
// Sleeps the calling thread for about `ms` milliseconds.
void sleepMilliseconds(int32_t ms);

}  // namespace gf
