// pxm play on a pseudo-terminal that cannot hold the full-screen view (TERM=dumb): its status
// line, the keys that stop it, the terminal mode it leaves, and a module it must refuse. SDL's
// dummy driver stands in for a sound card.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct PlayRun {
    pid_t pid = -1;
    int master = -1;
    int slave = -1;  // held open to read the mode after the program is gone
    std::string printed;
};

PlayRun start(const char* module) {
    PlayRun run;
    run.pid = forkpty(&run.master, nullptr, nullptr, nullptr);
    if (run.pid == 0) {
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The status line: the full-screen view is for terminals that can hold it.
        setenv("TERM", "dumb", 1);
        execl(GF_PXM_PATH, "pxm", "play", module, static_cast<char*>(nullptr));
        _exit(127);
    }
    run.slave = open(ptsname(run.master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return run;
}

// Reads until `text` has been printed (true) or time runs out / the output ends.
bool readUntil(PlayRun& run, const std::string& text, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (run.printed.find(text) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd fd{run.master, POLLIN, 0};
        if (left <= 0ms || poll(&fd, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[512];
        const ssize_t got = read(run.master, buffer, sizeof buffer);
        if (got <= 0) return false;
        run.printed.append(buffer, static_cast<size_t>(got));
    }
    return true;
}

// Waits until the program has read everything typed so far (the terminal's input queue is
// empty); false if that does not happen within `limit`.
bool waitUntilRead(const PlayRun& run, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        int unread = -1;
        if (ioctl(run.slave, FIONREAD, &unread) != 0) return false;
        if (unread == 0) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
}

int finish(PlayRun& run) {
    int status = -1;
    for (int i = 0; i < 1000 && waitpid(run.pid, &status, WNOHANG) != run.pid; ++i) {
        std::this_thread::sleep_for(10ms);
        status = -1;
    }
    if (status == -1) {
        kill(run.pid, SIGKILL);
        waitpid(run.pid, &status, 0);
    }
    return status;
}

bool cooked(int fd) {
    termios mode{};
    return tcgetattr(fd, &mode) == 0 && (mode.c_lflag & ICANON) != 0 && (mode.c_lflag & ECHO) != 0;
}

TEST(PxmPlay, ShowsItsStatusLineAndStopsOnQOrEscapeRestoringTheTerminal) {
    for (const char* stopKey : {"q", "\x1b"}) {
        SCOPED_TRACE(stopKey[0] == 'q' ? "q" : "Escape");
        PlayRun run = start(nullptr);
        ASSERT_TRUE(readUntil(run, "\rorder ", 30s)) << run.printed;
        EXPECT_FALSE(cooked(run.slave));
        // Neither x nor an arrow ends it: once they are read, it goes on to read the next key
        // with the terminal still in its playing mode (ending restores the mode, and the
        // restore drops keys not yet read).
        ASSERT_EQ(write(run.master, "x\x1b[A", 4), 4);
        ASSERT_TRUE(waitUntilRead(run, 10s));
        ASSERT_EQ(write(run.master, "x", 1), 1);
        ASSERT_TRUE(waitUntilRead(run, 10s)) << "stopped reading keys after x and an arrow";
        EXPECT_FALSE(cooked(run.slave)) << "x or an arrow ended playback";
        ASSERT_EQ(write(run.master, stopKey, 1), 1);
        const int status = finish(run);
        ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_TRUE(cooked(run.slave));
        EXPECT_EQ(run.printed.find("x"), std::string::npos) << "keys echoed";
        close(run.master);
        close(run.slave);
    }
}

TEST(PxmPlay, RefusesAModuleThatIsNotOne) {
    char path[] = "/tmp/pxm_play_test_XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "not a module", 12), 12);
    close(fd);
    PlayRun run = start(path);
    readUntil(run, "\n", 10s);
    const int status = finish(run);
    unlink(path);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(run.printed.find(path), std::string::npos) << run.printed;
    close(run.master);
    close(run.slave);
}

}  // namespace
