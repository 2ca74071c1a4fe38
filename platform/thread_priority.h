// Scheduling priority for the threads that keep the audio flowing.
#pragma once

namespace gf {

// Gives the calling thread the highest priority the system grants it: real-time scheduling
// (SCHED_FIFO) or the lowest nice value on Linux, time-critical on Windows;
// silently keeps what it has when neither works. On Linux the threads that get real-time
// scheduling also share one processor (the one the first of them ran on), so that a wake-up
// from one to the other stays there.
void raisePriorityAndPinCurrentThread();

}  // namespace gf
