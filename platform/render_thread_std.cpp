#include <chrono>
#include <new>
#include <system_error>
#include <thread>

#include "platform/render_thread.h"

namespace gf {

struct Thread {
    std::thread thread;
};

Thread* startThread(ThreadMain main, void* parameter) {
    auto* thread = new (std::nothrow) Thread;
    if (thread == nullptr) return nullptr;
    try {
        thread->thread = std::thread(main, parameter);
    } catch (const std::system_error&) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void joinThread(Thread* thread) {
    if (thread == nullptr) return;
    thread->thread.join();
    delete thread;
}

void armSleep(WakeableSleep& sleep) {
    std::lock_guard<std::mutex> guard(sleep.mutex);
    sleep.woken = false;
    sleep.nudged = false;
}

void wakeSleep(WakeableSleep& sleep) {
    {
        // Set under the lock: a sleeper that has looked at the flag is then already waiting.
        std::lock_guard<std::mutex> guard(sleep.mutex);
        sleep.woken = true;
    }
    sleep.wakeUp.notify_all();
}

void nudgeSleep(WakeableSleep& sleep) {
    {
        // The sleeper holds the lock only to look at the flags and to start waiting.
        std::lock_guard<std::mutex> guard(sleep.mutex);
        sleep.nudged = true;
    }
    sleep.wakeUp.notify_all();
}

void sleepUnlessWoken(WakeableSleep& sleep, int64_t ns) {
    std::unique_lock<std::mutex> lock(sleep.mutex);
    sleep.wakeUp.wait_for(lock, std::chrono::nanoseconds(ns), [&sleep] { return sleep.woken || sleep.nudged; });
    sleep.nudged = false;
}

}  // namespace gf
