// Scheduling priority for the threads that keep the audio flowing.
#pragma once

namespace gf {

// Gives the calling thread the highest priority the system grants it: real-time scheduling
// (SCHED_FIFO) or the lowest nice value on Linux, time-critical on Windows;
// silently keeps what it has when neither works.
void raiseCurrentThreadPriority();

}  // namespace gf
