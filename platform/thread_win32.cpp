/*
 * Runs threads through the Win32 API; a Thread record on the process heap carries the function and
 * its argument to the new thread.
 */
#include <windows.h>

#include "platform/thread.h"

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
    auto* thread = static_cast<Thread*>(HeapAlloc(GetProcessHeap(), 0, sizeof(Thread)));
    if (thread == nullptr) return nullptr;
    // Both are set before CreateThread, as the new thread may read them before that call returns.
    thread->main = main;
    thread->parameter = parameter;
    thread->handle = CreateThread(nullptr, 0, runThread, thread, 0, nullptr);
    if (thread->handle == nullptr) {
        HeapFree(GetProcessHeap(), 0, thread);
        return nullptr;
    }
    return thread;
}

void joinThread(Thread* thread) {
    if (thread == nullptr) return;
    // Wait before freeing: runThread reads its function and argument from this record.
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    HeapFree(GetProcessHeap(), 0, thread);
}

void sleepMilliseconds(int32_t ms) { Sleep(static_cast<DWORD>(ms)); }

}  // namespace gf
