// The key input of escape_key.h on a POSIX terminal: termios for the mode, poll() for the
// waits, and a self-pipe that lets a signal handler (on whichever thread it runs) wake them.
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>

#include "platform/ending_signals.h"
#include "platform/escape_key.h"
#include "platform/escape_scan.h"

namespace gf {

namespace {

using Clock = std::chrono::steady_clock;

// What the signal handlers touch: only these, all written before the handlers go in.
int terminalFd = -1;
termios savedMode{};
termios rawMode{};
// Handlers may run on any thread: lock-free atomics, not volatile, carry their flags.
std::atomic<int> rawModeApplied{0};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free atomics");
int wakePipe[2] = {-1, -1};
std::atomic<int> stopSignals{0};

// Main-thread state of the reader.
bool active = false;
bool atexitRegistered = false;
bool inputEnded = false;
EscapeScan scan;
Clock::time_point sequenceDeadline;
unsigned char readBuffer[64];
int readFill = 0;
int readNext = 0;

constexpr int stopSignalList[] = {SIGINT, SIGTERM};
struct sigaction savedStopActions[2];
EndingSignals endingSignals;
struct sigaction savedTstpAction;

void restoreTerminalMode() {
    if (rawModeApplied) {
        tcsetattr(terminalFd, TCSANOW, &savedMode);
        rawModeApplied = 0;
    }
}

void applyRawMode() {
    if (terminalFd >= 0 && tcsetattr(terminalFd, TCSANOW, &rawMode) == 0) rawModeApplied = 1;
}

void onStopSignal(int sig) {
    const int savedErrno = errno;
    if (stopSignals.fetch_add(1) + 1 > 1) {
        // Asked again while shutting down: give up on the orderly way, but leave the
        // terminal usable.
        restoreTerminalMode();
        std::signal(sig, SIG_DFL);
        std::raise(sig);
    }
    const char byte = 1;
    [[maybe_unused]] ssize_t written = write(wakePipe[1], &byte, 1);
    errno = savedErrno;
}

// Any other signal that ends the process (a fault, SIGHUP, SIGUSR1, SIGPIPE, ...), installed
// with SA_RESETHAND: the re-raised signal (or the repeated fault) then takes its default course
// once the terminal is back to normal.
void onEndingSignal(int sig) {
    restoreTerminalMode();
    std::raise(sig);
}

void onTerminalStop(int) {
    const int savedErrno = errno;
    const bool wasRaw = rawModeApplied != 0;
    restoreTerminalMode();
    std::raise(SIGSTOP);  // returns once continued
    if (wasRaw) applyRawMode();
    errno = savedErrno;
}

void restoreAtExit() { restoreTerminalMode(); }

void install(int sig, void (*handler)(int), int flags, struct sigaction* saved) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    sigaction(sig, &action, saved);
}

int millisecondsUntil(Clock::time_point when) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(when - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

void drainWakePipe() {
    char sink[32];
    while (read(wakePipe[0], sink, sizeof sink) > 0) {
    }
}

// Reads what standard input has; false when it ended (or cannot be read any more).
bool fillReadBuffer() {
    for (;;) {
        const ssize_t got = read(STDIN_FILENO, readBuffer, sizeof readBuffer);
        if (got > 0) {
            readFill = static_cast<int>(got);
            readNext = 0;
            return true;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        return false;
    }
}

}  // namespace

void beginKeyInput() {
    if (active) return;
    active = true;
    inputEnded = false;
    scan = {};
    readFill = readNext = 0;
    stopSignals = 0;

    if (pipe2(wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) wakePipe[0] = wakePipe[1] = -1;

    terminalFd = -1;
    if (isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &savedMode) == 0) {
        terminalFd = STDIN_FILENO;
        rawMode = savedMode;
        // Keys arrive one by one and are not shown; Ctrl-C still makes SIGINT.
        rawMode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL);
        rawMode.c_cc[VMIN] = 1;
        rawMode.c_cc[VTIME] = 0;
    }

    for (int i = 0; i < 2; ++i) install(stopSignalList[i], onStopSignal, SA_RESTART, &savedStopActions[i]);
    // Only where nobody else has a say: an ignored SIGHUP (nohup) stays ignored, and a
    // sanitizer's fault handler keeps its report.
    catchEndingSignals(endingSignals, onEndingSignal, false);
    if (terminalFd >= 0) install(SIGTSTP, onTerminalStop, SA_RESTART, &savedTstpAction);
    if (!atexitRegistered) {
        std::atexit(restoreAtExit);
        atexitRegistered = true;
    }
    applyRawMode();
}

void endKeyInput() {
    if (!active) return;
    active = false;
    restoreTerminalMode();
    for (int i = 0; i < 2; ++i) sigaction(stopSignalList[i], &savedStopActions[i], nullptr);
    releaseEndingSignals(endingSignals);
    if (terminalFd >= 0) sigaction(SIGTSTP, &savedTstpAction, nullptr);
    for (int& fd : wakePipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

WaitResult waitForKey(int timeoutMs) {
    const bool limited = timeoutMs >= 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limited ? timeoutMs : 0);
    for (;;) {
        if (stopSignals > 0) return {WaitEnd::signal, 0};

        // Bytes already read go first.
        while (readNext < readFill) {
            const KeyPress press = scanEscapeByte(scan, readBuffer[readNext++]);
            if (escapeScanPending(scan)) {
                sequenceDeadline = Clock::now() + std::chrono::milliseconds(escapeSequenceTimeoutMs);
            }
            if (press.kind == KeyKind::escape) return {WaitEnd::escape, press.byte};
            if (press.kind == KeyKind::key) return {WaitEnd::key, press.byte};
        }
        if (escapeScanPending(scan) && (inputEnded || Clock::now() >= sequenceDeadline)) {
            if (scanEscapeTimeout(scan).kind == KeyKind::escape) return {WaitEnd::escape, 0x1B};
        }
        if (limited && Clock::now() >= deadline) return {WaitEnd::timeout, 0};

        int waitMs = limited ? millisecondsUntil(deadline) : -1;
        if (escapeScanPending(scan)) {
            const int sequenceMs = millisecondsUntil(sequenceDeadline);
            if (waitMs < 0 || sequenceMs < waitMs) waitMs = sequenceMs;
        }
        pollfd fds[2];
        nfds_t count = 0;
        if (wakePipe[0] >= 0) fds[count++] = {wakePipe[0], POLLIN, 0};
        const nfds_t inputSlot = count;
        if (!inputEnded) fds[count++] = {STDIN_FILENO, POLLIN, 0};

        const int ready = poll(fds, count, waitMs);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return {WaitEnd::signal, 0};  // poll itself failed: nothing left to wait on
        }
        if (ready == 0) continue;
        if (inputSlot > 0 && fds[0].revents != 0) drainWakePipe();
        if (!inputEnded && fds[inputSlot].revents != 0) {
            if ((fds[inputSlot].revents & POLLNVAL) != 0 || !fillReadBuffer()) inputEnded = true;
        }
    }
}

void waitForEscape() {
    for (;;) {
        const WaitResult result = waitForKey(-1);
        if (result.end == WaitEnd::escape || result.end == WaitEnd::signal) return;
    }
}

}  // namespace gf
