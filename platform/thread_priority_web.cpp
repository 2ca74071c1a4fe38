#include "platform/thread_priority.h"

namespace gf {

// The web build runs no threads of its own: the page's audio thread is the browser's.
void raisePriorityAndPinCurrentThread() {}

}  // namespace gf
