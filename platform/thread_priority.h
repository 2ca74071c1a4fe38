// Scheduling priority for the threads that keep the audio flowing.
#pragma once

namespace gf {

// Gives the calling thread the highest priority the system grants it: real-time scheduling
// (SCHED_FIFO) or the lowest nice value on Linux, time-critical on Windows; silently keeps what
// it has when neither works. On Linux, once it has real-time scheduling, it also pins the thread
// to one processor, the one the first audio thread ran on, so that a wake-up from one audio
// thread to the other stays there.
void raisePriorityAndPinCurrentThread();

// For a thread that must act on time, but after the audio threads and the sound server's (a
// view that redraws as each chunk is heard): the lowest real-time priority where the system
// grants it (root, or RLIMIT_RTPRIO of 1 or more), not pinned; otherwise it keeps what it has.
// Linux only (the tools).
void raisePriorityBelowAudio();

}  // namespace gf
