// Keyboard input for the console programs: a lone Escape, ordinary keys, and a request to stop
// (SIGINT/SIGTERM on Linux; Ctrl-C, Ctrl-Break and closing the console on Windows), read from
// a terminal in non-canonical mode, a Windows console, or a pipe.
#pragma once

#include <cstdint>

namespace gf {


// Puts standard input, when it is a terminal, into non-canonical no-echo mode, and routes
// SIGINT and SIGTERM to the waits below. Call before anything is printed, so that a key
// pressed meanwhile is not echoed and still counts. The terminal is restored by
// endKeyInput, at exit, and before the process dies of a fatal signal; a stop (Ctrl-Z)
// restores it while stopped and reapplies the mode on continue. On Windows the console's
// mode is restored the same way, and a close of the console waits for endKeyInput, so that
// the program can stop playback and close the device first.
void beginKeyInput();
void endKeyInput();

// Scope guard for beginKeyInput/endKeyInput.
struct KeyInputScope {
    KeyInputScope() { beginKeyInput(); }
    ~KeyInputScope() { endKeyInput(); }
    KeyInputScope(const KeyInputScope&) = delete;
    KeyInputScope& operator=(const KeyInputScope&) = delete;
};

enum class WaitEnd : uint8_t {
    escape,   // a lone Escape was read
    key,      // another key; see WaitResult::key
    signal,   // SIGINT or SIGTERM arrived
    timeout,  // the time given ran out
};

struct WaitResult {
    WaitEnd end = WaitEnd::timeout;
    uint8_t key = 0;
};

// Blocks (without using the processor) until a key, Escape or a stop signal, or until
// timeoutMs have passed (timeoutMs < 0: no limit). Once standard input has ended it is no
// longer read, and only a signal or the timeout end the wait. A signal that arrived
// earlier is reported at once.
WaitResult waitForKey(int timeoutMs);

// Blocks until a lone Escape or a stop signal; other keys are ignored.
void waitForEscape();

}  // namespace gf
