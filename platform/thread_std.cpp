/*
 * Runs each thread as a std::thread inside a heap-allocated Thread, which joinThread deletes after
 * the join.
 */
#include <chrono>
#include <new>
#include <thread>

#include "platform/thread.h"

namespace gf {

struct Thread {
    std::thread thread;
};

Thread* startThread(ThreadMain main, void* parameter) {
    auto* thread = new (std::nothrow) Thread;
    if (thread == nullptr) return nullptr;
    thread->thread = std::thread(main, parameter);
    return thread;
}

void joinThread(Thread* thread) {
    if (thread == nullptr) return;
    // Join first: destroying a std::thread that is still joinable terminates the program.
    thread->thread.join();
    delete thread;
}

void sleepMilliseconds(int32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace gf
