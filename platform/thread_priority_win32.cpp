#include <windows.h>

#include "platform/thread_priority.h"

namespace gf {

void raisePriorityAndPinCurrentThread() {
    // Time-critical is the top of the normal priority class: above every ordinary thread.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

}  // namespace gf
