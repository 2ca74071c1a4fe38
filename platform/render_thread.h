// The render thread's system services: a thread of the program's own, and a sleep that a stop
// cuts short. A thin layer so that each system uses its own: on Windows the C++ library's
// threads, mutexes and condition variables bring a POSIX-threads library and the exception
// runtime into the program, more than its whole 32 KB.
#pragma once

#include <cstdint>
#if !defined(_WIN32)
#include <condition_variable>
#include <mutex>
#endif

namespace gf {

struct Thread;
using ThreadMain = int32_t (*)(void* parameter);

// Starts `main(parameter)` on a new thread; null when no thread can be had.
Thread* startThread(ThreadMain main, void* parameter);
// Returns once the thread has ended, and releases it; null is a no-op.
void joinThread(Thread* thread);

// A sleep that another thread can end early. A wake lasts until the next armSleep, so one that
// comes between the sleeper's last look at its stop flag and its sleep is not lost: that sleep
// returns at once. A nudge ends one sleep: the one in progress, or else the next, so one that
// comes between the sleeper's look at its work and its sleep is not lost either.
struct WakeableSleep {
#if defined(_WIN32)
    void* event = nullptr;  // manual-reset event, made by the first armSleep and kept for good
    void* nudge = nullptr;  // auto-reset event, made with it
#else
    std::mutex mutex;
    std::condition_variable wakeUp;
    bool woken = false;   // under mutex
    bool nudged = false;  // under mutex
#endif
};

// Clears a wake and a nudge. Not while a thread sleeps on it.
void armSleep(WakeableSleep& sleep);
// Ends the sleep in progress and every later one, until the next armSleep.
void wakeSleep(WakeableSleep& sleep);
// Ends the sleep in progress, or else the next one. Once armed, safe from any thread; it
// never waits for the sleeper.
void nudgeSleep(WakeableSleep& sleep);
// Sleeps the calling thread for `ns` nanoseconds (rounded up to the system's unit) or until woken.
void sleepUnlessWoken(WakeableSleep& sleep, int64_t ns);

}  // namespace gf
