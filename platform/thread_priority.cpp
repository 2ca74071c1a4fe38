#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

namespace gf {

void raiseCurrentThreadPriority() {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    if (param.sched_priority > 0 && pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0)
        return;

    // Nice values are per thread on Linux when addressed by thread id. Unprivileged
    // processes may go down to 20 - RLIMIT_NICE.
    const id_t tid = static_cast<id_t>(gettid());
    if (setpriority(PRIO_PROCESS, tid, -20) == 0) return;
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0) return;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 40) return;  // -20 already refused
    const int lowest = 20 - static_cast<int>(limit.rlim_cur);
    if (lowest < getpriority(PRIO_PROCESS, tid)) setpriority(PRIO_PROCESS, tid, lowest);
}

}  // namespace gf
