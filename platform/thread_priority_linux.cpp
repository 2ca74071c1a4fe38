#include "platform/thread_priority.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>

namespace gf {

namespace {

// The feeding thread wakes the render thread at each take. A wake-up that crosses processors
// may first have to bring a halted one back, which on a virtual machine costs several times the
// work it woke for (docs/live-playback.md has the figures). Real-time priority keeps other
// work from delaying them there; without it they are left to the scheduler.
void shareAudioProcessor() {
    static std::atomic<int> audioProcessor{-1};
    int processor = audioProcessor.load();
    if (processor < 0) {
        const int here = sched_getcpu();
        if (here < 0) return;
        audioProcessor.compare_exchange_strong(processor, here);
        processor = audioProcessor.load();
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(processor, &set);
    // Refused (a processor this thread may not use): it stays where the scheduler puts it.
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

}  // namespace

void raisePriorityAndPinCurrentThread() {
    // Any real-time priority outruns every normal thread; stay well below the kernel's own
    // threads at the top, and within RLIMIT_RTPRIO when that is what an unprivileged user has.
    constexpr int kRealTimePriority = 50;
    sched_param param{};
    param.sched_priority = kRealTimePriority;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
        shareAudioProcessor();
        return;
    }
    rlimit rtLimit{};
    if (getrlimit(RLIMIT_RTPRIO, &rtLimit) == 0 && rtLimit.rlim_cur > 0 && rtLimit.rlim_cur < kRealTimePriority) {
        param.sched_priority = static_cast<int>(rtLimit.rlim_cur);
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0) {
            shareAudioProcessor();
            return;
        }
    }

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

void raisePriorityBelowAudio() {
    // The lowest real-time priority: ahead of every ordinary thread, behind our audio threads
    // and a sound server's (PulseAudio's sink thread runs at 5), which preempt it at once.
    sched_param param{};
    param.sched_priority = 1;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

}  // namespace gf
