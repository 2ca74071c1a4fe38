// The key input of escape_key.h on Windows. From a console the keys come as key events, so
// Escape is its own virtual key and no sequence needs telling apart; from a pipe or a file the
// bytes go through the same escape scan as on a terminal. Ctrl-C, Ctrl-Break and closing the
// console window are a request to stop, like SIGINT and SIGTERM.
#include <windows.h>

#include <atomic>
#include <cstdlib>

#include "platform/escape_key.h"
#include "platform/escape_scan.h"
#include "platform/monotonic_clock.h"

namespace gf {

namespace {

HANDLE input = INVALID_HANDLE_VALUE;
bool fromConsole = false;
DWORD savedMode = 0;
bool modeChanged = false;
bool active = false;
bool atexitRegistered = false;

// Set by the control handler (on a thread of its own); wakes every wait.
HANDLE stopEvent = nullptr;
std::atomic<bool> stopAsked{false};
// The handler must not return from a close event before the program has put things back:
// the system ends the process as soon as it does.
HANDLE finishedEvent = nullptr;

// Pipe and file input: a reader thread does the blocking reads, one buffer at a time. It
// fills `pipeBuffer`, publishes the count with release and signals dataEvent; the waiting
// side takes the bytes and signals takenEvent before the reader may fill the buffer again.
HANDLE readerThread = nullptr;
HANDLE dataEvent = nullptr;
HANDLE takenEvent = nullptr;
unsigned char pipeBuffer[64];
std::atomic<int> pipeFill{0};  // > 0 bytes ready, -1 the input ended
int pipeNext = 0;
int pipeTaken = 0;
bool inputEnded = false;

EscapeScan scan;
int64_t sequenceDeadline = 0;  // milliseconds of nowMs()

BOOL WINAPI onControl(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            stopAsked.store(true);
            SetEvent(stopEvent);
            if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
                // The system allows a few seconds; the program needs a few tens of milliseconds.
                WaitForMultipleObjects(1, &finishedEvent, FALSE, 4000);
            }
            return TRUE;
        default:
            return FALSE;
    }
}

DWORD WINAPI readInput(LPVOID) {
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(input, pipeBuffer, sizeof pipeBuffer, &got, nullptr) || got == 0) {
            pipeFill.store(-1, std::memory_order_release);
            SetEvent(dataEvent);
            return 0;
        }
        pipeFill.store(static_cast<int>(got), std::memory_order_release);
        SetEvent(dataEvent);
        WaitForMultipleObjects(1, &takenEvent, FALSE, INFINITE);
    }
}

void restoreConsoleMode() {
    if (modeChanged) SetConsoleMode(input, savedMode);
    modeChanged = false;
}

// Registered with the system C runtime's own exit list (_onexit), which exit runs; atexit would
// only be a wrapper around it in this program.
int restoreAtExit() {
    restoreConsoleMode();
    return 0;
}

// The key of one console input record, if it is a key press.
KeyPress keyOfRecord(const INPUT_RECORD& record) {
    if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown) return {};
    if (record.Event.KeyEvent.wVirtualKeyCode == VK_ESCAPE) return {KeyKind::escape, 0x1B};
    const WCHAR ch = record.Event.KeyEvent.uChar.UnicodeChar;
    if (ch == 0) return {};  // a shift key, an arrow, a function key: not a key that counts
    return {KeyKind::key, static_cast<uint8_t>(ch < 0x80 ? ch : '?')};
}

// The performance counter's milliseconds, which the render thread's clock reads already (one
// import less than GetTickCount64).
int64_t nowMs() { return steadyNowNs() / 1'000'000; }

DWORD millisecondsUntil(int64_t when) {
    const int64_t now = nowMs();
    return when > now ? static_cast<DWORD>(when - now) : 0;
}

}  // namespace

void beginKeyInput() {
    if (active) return;
    active = true;
    stopAsked.store(false);
    scan = {};
    inputEnded = false;
    pipeNext = pipeTaken = 0;
    if (stopEvent == nullptr) stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (finishedEvent == nullptr) finishedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ResetEvent(stopEvent);
    ResetEvent(finishedEvent);

    input = GetStdHandle(STD_INPUT_HANDLE);
    fromConsole = input != nullptr && input != INVALID_HANDLE_VALUE && GetConsoleMode(input, &savedMode);
    if (fromConsole) {
        // Key by key, nothing echoed; Ctrl-C still reaches the control handler.
        const DWORD mode = (savedMode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT)) |
                           ENABLE_PROCESSED_INPUT;
        modeChanged = SetConsoleMode(input, mode) != 0;
    } else if (input != nullptr && input != INVALID_HANDLE_VALUE && readerThread == nullptr) {
        dataEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        takenEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        // The reader stays blocked in its read until input arrives or the process ends.
        readerThread = CreateThread(nullptr, 0, readInput, nullptr, 0, nullptr);
    }
    if (!fromConsole && readerThread == nullptr) inputEnded = true;
    SetConsoleCtrlHandler(onControl, TRUE);
    if (!atexitRegistered) {
        _onexit(restoreAtExit);
        atexitRegistered = true;
    }
}

void endKeyInput() {
    if (!active) return;
    active = false;
    restoreConsoleMode();
    SetConsoleCtrlHandler(onControl, FALSE);
    // A close event waiting in the handler may now let the process end.
    SetEvent(finishedEvent);
}

WaitResult waitForKey(int timeoutMs) {
    const bool limited = timeoutMs >= 0;
    const int64_t deadline = nowMs() + (limited ? timeoutMs : 0);
    for (;;) {
        if (stopAsked.load()) return {WaitEnd::signal, 0};

        // Bytes from the pipe that were taken already go first.
        while (pipeNext < pipeTaken) {
            const KeyPress press = scanEscapeByte(scan, pipeBuffer[pipeNext++]);
            if (escapeScanPending(scan)) sequenceDeadline = nowMs() + escapeSequenceTimeoutMs;
            if (pipeNext == pipeTaken) SetEvent(takenEvent);  // the reader may fill it again
            if (press.kind == KeyKind::escape) return {WaitEnd::escape, press.byte};
            if (press.kind == KeyKind::key) return {WaitEnd::key, press.byte};
        }
        if (escapeScanPending(scan) && (inputEnded || nowMs() >= sequenceDeadline)) {
            if (scanEscapeTimeout(scan).kind == KeyKind::escape) return {WaitEnd::escape, 0x1B};
        }
        if (limited && nowMs() >= deadline) return {WaitEnd::timeout, 0};

        DWORD waitMs = limited ? millisecondsUntil(deadline) : INFINITE;
        if (escapeScanPending(scan)) {
            const DWORD sequenceMs = millisecondsUntil(sequenceDeadline);
            if (sequenceMs < waitMs) waitMs = sequenceMs;
        }
        HANDLE handles[2] = {stopEvent, nullptr};
        DWORD count = 1;
        if (fromConsole) handles[count++] = input;
        else if (!inputEnded) handles[count++] = dataEvent;
        const DWORD woken = WaitForMultipleObjects(count, handles, FALSE, waitMs);
        if (woken == WAIT_FAILED) return {WaitEnd::signal, 0};  // nothing left to wait on
        if (woken != WAIT_OBJECT_0 + 1) continue;
        if (fromConsole) {
            // One record at a time: what follows a key stays queued for the next wait.
            INPUT_RECORD record;
            DWORD got = 0;
            if (!ReadConsoleInputW(input, &record, 1, &got)) return {WaitEnd::signal, 0};
            const KeyPress press = got == 1 ? keyOfRecord(record) : KeyPress{};
            if (press.kind == KeyKind::escape) return {WaitEnd::escape, press.byte};
            if (press.kind == KeyKind::key) return {WaitEnd::key, press.byte};
        } else {
            const int fill = pipeFill.load(std::memory_order_acquire);
            if (fill < 0) {
                inputEnded = true;
            } else {
                pipeNext = 0;
                pipeTaken = fill;
            }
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
