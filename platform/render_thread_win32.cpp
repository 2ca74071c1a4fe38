#include <windows.h>

#include <cstdlib>

#include "platform/render_thread.h"

namespace gf {

struct Thread {
    HANDLE handle;
    ThreadMain main;
    void* parameter;
};

namespace {

DWORD WINAPI runThread(LPVOID start) {
    auto* thread = static_cast<Thread*>(start);
    return static_cast<DWORD>(thread->main(thread->parameter));
}

}  // namespace

Thread* startThread(ThreadMain main, void* parameter) {
    auto* thread = static_cast<Thread*>(std::malloc(sizeof(Thread)));
    if (thread == nullptr) return nullptr;
    thread->main = main;
    thread->parameter = parameter;
    thread->handle = CreateThread(nullptr, 0, runThread, thread, 0, nullptr);
    if (thread->handle == nullptr) {
        std::free(thread);
        return nullptr;
    }
    return thread;
}

void joinThread(Thread* thread) {
    if (thread == nullptr) return;
    // The one wait function the program imports (a wait for one object is a wait for any of one).
    WaitForMultipleObjects(1, &thread->handle, FALSE, INFINITE);
    CloseHandle(thread->handle);
    std::free(thread);
}

void armSleep(WakeableSleep& sleep) {
    // Manual reset: the event stays signalled after a wake, so no later wait can miss it.
    // Auto reset for a nudge: the wait that sees it clears it.
    if (sleep.event == nullptr) {
        sleep.event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        sleep.nudge = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    } else {
        ResetEvent(sleep.event);
        ResetEvent(sleep.nudge);
    }
}

void wakeSleep(WakeableSleep& sleep) {
    if (sleep.event != nullptr) SetEvent(sleep.event);
}

void nudgeSleep(WakeableSleep& sleep) {
    if (sleep.nudge != nullptr) SetEvent(sleep.nudge);
}

void sleepUnlessWoken(WakeableSleep& sleep, int64_t ns) {
    const DWORD ms = ns > 0 ? static_cast<DWORD>((ns + 999'999) / 1'000'000) : 0;
    // Without the events (none could be made) the sleeper still sees its stop flag when it wakes.
    if (sleep.event != nullptr && sleep.nudge != nullptr) {
        const HANDLE events[] = {sleep.event, sleep.nudge};
        WaitForMultipleObjects(2, events, FALSE, ms);
    } else {
        Sleep(ms);
    }
}

}  // namespace gf
