// Runs the real glimmerfen on a pipe and on a pseudo-terminal: what ends it, what it
// prints, and the terminal mode it leaves behind. SDL's dummy driver stands in for a
// sound card, so playback runs at real-time pace without one.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/shell/expected_banner.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto startTimeout = 30s;  // loading under the sanitizers is slow
constexpr char escape = '\x1b';

struct Child {
    pid_t pid = -1;
    int input = -1;   // what the program reads (pipe write end, or the pty master)
    int output = -1;  // what it prints (pipe read end, or the pty master)
    int ptySlave = -1;
    std::string printed;
    bool reaped = false;
    int status = 0;
};

void execProgram() {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    const rlimit noCore{0, 0};  // some cases end it with SIGQUIT
    setrlimit(RLIMIT_CORE, &noCore);
    // As a user's shell would start it, whatever this test runner inherited (nohup, a
    // background job).
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF})
        signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execl(GF_GLIMMERFEN_PATH, "glimmerfen", static_cast<char*>(nullptr));
    _exit(127);
}

Child startOnPipes() {
    int in[2];
    int out[2];
    EXPECT_EQ(pipe2(in, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out, O_CLOEXEC), 0);
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        dup2(in[0], STDIN_FILENO);
        dup2(out[1], STDOUT_FILENO);
        execProgram();
    }
    close(in[0]);
    close(out[1]);
    child.input = in[1];
    child.output = out[0];
    return child;
}

Child startOnPty() {
    Child child;
    int master = -1;
    child.pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (child.pid == 0) execProgram();
    EXPECT_GE(master, 0);
    child.input = child.output = master;
    // Held open here so that the mode can be read after the program has gone.
    child.ptySlave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(child.ptySlave, 0);
    return child;
}

// Reads what the program prints until `want` bytes have arrived, the output ends, or time
// runs out.
void readOutput(Child& child, size_t want, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (child.printed.size() < want) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) return;
        pollfd fd{child.output, POLLIN, 0};
        if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) return;
        char buffer[512];
        const ssize_t got = read(child.output, buffer, sizeof buffer);
        if (got <= 0) return;
        child.printed.append(buffer, static_cast<size_t>(got));
    }
}

// The exit status, or -1 if the program is still running when time runs out.
int waitForExit(Child& child, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (child.reaped) return child.status;
        if (waitpid(child.pid, &child.status, WNOHANG) == child.pid) {
            child.reaped = true;
            return child.status;
        }
        if (Clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(10ms);
    }
}

void finish(Child& child) {
    if (waitForExit(child, 0ms) == -1) {
        kill(child.pid, SIGKILL);
        waitForExit(child, 5000ms);
    }
    if (child.input != child.output && child.input >= 0) close(child.input);
    if (child.output >= 0) close(child.output);
    if (child.ptySlave >= 0) close(child.ptySlave);
}

void sendByte(const Child& child, char byte) { ASSERT_EQ(write(child.input, &byte, 1), 1); }

std::string onTerminal(std::string_view text) {
    std::string shown;
    for (char c : text) {
        if (c == '\n') shown += '\r';
        shown += c;
    }
    return shown;
}

enum class Ending { escapeByte, sigterm, sigint };

TEST(GlimmerfenOnPipe, EscapeOrStopSignalEndsWithStatusZeroAfterExactlyTheBanner) {
    struct Case {
        const char* name;
        Ending ending;
    };
    const std::vector<Case> cases = {
        {"Escape byte", Ending::escapeByte},
        {"SIGTERM", Ending::sigterm},
        {"SIGINT", Ending::sigint},
    };
    const std::string banner(gf::test::expectedBanner);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child child = startOnPipes();
        readOutput(child, banner.size(), startTimeout);
        ASSERT_EQ(child.printed, banner);
        std::this_thread::sleep_for(300ms);  // let it play a little
        ASSERT_EQ(waitForExit(child, 0ms), -1) << "ended before being asked to";
        switch (c.ending) {
            case Ending::escapeByte: sendByte(child, escape); break;
            case Ending::sigterm: kill(child.pid, SIGTERM); break;
            case Ending::sigint: kill(child.pid, SIGINT); break;
        }
        const int status = waitForExit(child, 10000ms);
        readOutput(child, banner.size() + 1, 1000ms);  // anything printed after the banner
        finish(child);
        ASSERT_NE(status, -1) << "still running";
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(child.printed, banner);
    }
}

TEST(GlimmerfenOnPipe, EndOfInputAloneDoesNotEndPlayback) {
    const std::string banner(gf::test::expectedBanner);
    Child child = startOnPipes();
    close(child.input);
    child.input = -1;
    readOutput(child, banner.size(), startTimeout);
    ASSERT_EQ(child.printed, banner);
    EXPECT_EQ(waitForExit(child, 1000ms), -1) << "ended at end of input";
    kill(child.pid, SIGTERM);  // signals still reach it after the input is gone
    const int status = waitForExit(child, 10000ms);
    finish(child);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Bytes the program has read so far, from any file (/proc/PID/io); -1 if that cannot be read.
long long bytesRead(const Child& child) {
    std::ifstream io("/proc/" + std::to_string(child.pid) + "/io");
    std::string field;
    long long value = -1;
    while (io >> field >> value)
        if (field == "rchar:") return value;
    return -1;
}

// Waits until the program has read `count` bytes more than `before`; false if it has not by the
// limit. While it plays it reads nothing but its terminal.
bool waitUntilRead(const Child& child, long long before, size_t count, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (bytesRead(child) < before + static_cast<long long>(count)) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool isCookedWithEcho(int fd) {
    termios mode{};
    if (tcgetattr(fd, &mode) != 0) return false;
    return (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
}

TEST(GlimmerfenOnTerminal, EscapeDuringLoadingCountsIsNotEchoedAndModeIsRestored) {
    Child child = startOnPty();
    readOutput(child, 1, startTimeout);  // the mode is set before the first text
    sendByte(child, escape);
    const int status = waitForExit(child, startTimeout);
    readOutput(child, onTerminal(gf::test::expectedBanner).size() + 8, 500ms);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(child.printed, onTerminal(gf::test::expectedBanner));
    EXPECT_TRUE(isCookedWithEcho(child.ptySlave));
    finish(child);
}

TEST(GlimmerfenOnTerminal, ArrowAndOtherKeysDoNotEndIt) {
    const std::string shown = onTerminal(gf::test::expectedBanner);
    Child child = startOnPty();
    readOutput(child, shown.size(), startTimeout);
    ASSERT_EQ(child.printed, shown);
    for (const char* keys : {"\x1b[A", "\x1bOP", "q", "\x1b[15~"}) {
        const long long before = bytesRead(child);
        ASSERT_GE(before, 0);
        ASSERT_EQ(write(child.input, keys, std::strlen(keys)), static_cast<ssize_t>(std::strlen(keys)));
        ASSERT_TRUE(waitUntilRead(child, before, std::strlen(keys), 10000ms)) << "the key was never read";
        EXPECT_EQ(waitForExit(child, 300ms), -1) << "ended by a key that is not Escape";
    }
    sendByte(child, escape);
    const int status = waitForExit(child, 10000ms);
    readOutput(child, shown.size() + 8, 500ms);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(child.printed, shown) << "keys were echoed";
    finish(child);
}

TEST(GlimmerfenOnTerminal, ModeIsRestoredWhenEndedBySignal) {
    struct Case {
        const char* name;
        int sig;
        bool orderly;  // ends with status 0, rather than dying of the signal
    };
    const std::vector<Case> cases = {
        {"SIGTERM", SIGTERM, true},
        {"SIGQUIT", SIGQUIT, false},
        {"SIGHUP", SIGHUP, false},
        // The rest of those that end a process by default.
        {"SIGUSR1", SIGUSR1, false},
        {"SIGUSR2", SIGUSR2, false},
        {"SIGALRM", SIGALRM, false},
        {"SIGPIPE", SIGPIPE, false},
        {"SIGXCPU", SIGXCPU, false},
        {"SIGVTALRM", SIGVTALRM, false},
        {"SIGPROF", SIGPROF, false},
        {"SIGRTMIN", SIGRTMIN, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child child = startOnPty();
        readOutput(child, onTerminal(gf::test::expectedBanner).size(), startTimeout);
        EXPECT_FALSE(isCookedWithEcho(child.ptySlave)) << "raw mode not applied while playing";
        kill(child.pid, c.sig);
        const int status = waitForExit(child, 10000ms);
        if (c.orderly) {
            ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
            EXPECT_EQ(WTERMSIG(status), c.sig);
        }
        EXPECT_TRUE(isCookedWithEcho(child.ptySlave));
        finish(child);
    }
}

}  // namespace
