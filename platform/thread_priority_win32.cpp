#include <windows.h>

#include "platform/thread_priority.h"

namespace gf {

namespace {
// The current thread's pseudo handle, the constant GetCurrentThread returns (the WDK's
// NtCurrentThread; the SDK's own headers give the current process's and token's pseudo handles,
// -1 and -4 to -6, as constants too): one import less.
const HANDLE kCurrentThread = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));
}  // namespace

void raisePriorityAndPinCurrentThread() {
    // Time-critical is the top of the normal priority class: above every ordinary thread.
    SetThreadPriority(kCurrentThread, THREAD_PRIORITY_TIME_CRITICAL);
}

}  // namespace gf
