// Scheduling priority for the threads that keep the audio flowing.
#pragma once

namespace gf {

// Gives the calling thread real-time scheduling (SCHED_FIFO) where the system allows it,
// otherwise the lowest nice value it may take; silently keeps what it has when neither works.
void raiseCurrentThreadPriority();

}  // namespace gf
