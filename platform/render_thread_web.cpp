// The web build runs no render thread: the page's audio thread renders the chunks it pulls.
// startThread says no thread can be had, so playback goes on without one.
#include "platform/render_thread.h"

namespace gf {

Thread* startThread(ThreadMain, void*) { return nullptr; }
void joinThread(Thread*) {}

void armSleep(WakeableSleep& sleep) {
    sleep.woken = false;
    sleep.nudged = false;
}
void wakeSleep(WakeableSleep& sleep) { sleep.woken = true; }
void nudgeSleep(WakeableSleep& sleep) { sleep.nudged = true; }
// Only a render thread sleeps, and there is none.
void sleepUnlessWoken(WakeableSleep& sleep, int64_t) { sleep.nudged = false; }

}  // namespace gf
