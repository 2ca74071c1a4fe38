// The render thread's layer, on each system's own threads: built natively and for Windows.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>

#include "platform/render_thread.h"

namespace gf {
namespace {

using Clock = std::chrono::steady_clock;

// Long enough that a sleep that ran its course instead of being woken stands out.
constexpr int64_t kLongSleepNs = 30'000'000'000;
constexpr auto kWokenWithin = std::chrono::seconds(10);

struct Worker {
    WakeableSleep* sleep = nullptr;
    std::atomic<int32_t> stop{0};
    std::atomic<int32_t> rounds{0};
    std::atomic<int32_t> ended{0};
};

// The render thread's pattern: look at the flag, work, sleep until woken.
int32_t sleepUntilStopped(void* parameter) {
    auto& worker = *static_cast<Worker*>(parameter);
    while (worker.stop.load() == 0) {
        worker.rounds.fetch_add(1);
        sleepUnlessWoken(*worker.sleep, kLongSleepNs);
    }
    worker.ended.store(1);
    return 0;
}

TEST(RenderThread, JoinReturnsAfterTheThreadHasRunAndEnded) {
    WakeableSleep sleep;
    armSleep(sleep);
    Worker worker;
    worker.sleep = &sleep;
    worker.stop.store(1);
    Thread* thread = startThread(sleepUntilStopped, &worker);
    ASSERT_NE(thread, nullptr);
    joinThread(thread);
    EXPECT_EQ(worker.ended.load(), 1);
    EXPECT_EQ(worker.rounds.load(), 0);
    joinThread(nullptr);
}

// The stop hand-shake, with the request at every point of the loop: before the thread first
// looks, while it sleeps, right after it woke. A request lost between the look at the flag and
// the sleep would hold the join for the whole long sleep.
TEST(RenderThread, StopIsNeverMissedBetweenTheLookAndTheSleep) {
    WakeableSleep sleep;
    for (int32_t round = 0; round < 200; ++round) {
        armSleep(sleep);
        Worker worker;
        worker.sleep = &sleep;
        Thread* thread = startThread(sleepUntilStopped, &worker);
        ASSERT_NE(thread, nullptr);
        if (round % 3 == 1) {
            while (worker.rounds.load() == 0) {
            }
        }
        if (round % 3 == 2) {
            // A varying delay, to land anywhere in the thread's first round.
            for (int32_t i = 0; i < round * 100; ++i) worker.rounds.load();
        }
        const auto start = Clock::now();
        worker.stop.store(1);
        wakeSleep(sleep);
        joinThread(thread);
        ASSERT_LT(Clock::now() - start, kWokenWithin) << "round " << round;
        ASSERT_EQ(worker.ended.load(), 1);
    }
}

TEST(RenderThread, AWakeLastsUntilTheSleepIsArmedAgain) {
    WakeableSleep sleep;
    armSleep(sleep);
    wakeSleep(sleep);
    auto start = Clock::now();
    sleepUnlessWoken(sleep, kLongSleepNs);
    sleepUnlessWoken(sleep, kLongSleepNs);
    EXPECT_LT(Clock::now() - start, kWokenWithin) << "a wake before the sleep ends it at once, and the next";

    armSleep(sleep);
    start = Clock::now();
    sleepUnlessWoken(sleep, 20'000'000);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(19)) << "armed again, the sleep runs its course";
}

// A nudge ends one sleep: the one in progress, or the next when it comes first; the sleep
// after that runs its course. A thread that nudges many times before one sleep ends only that.
TEST(RenderThread, ANudgeEndsOneSleep) {
    WakeableSleep sleep;
    armSleep(sleep);
    for (const int32_t nudges : {1, 3}) {
        SCOPED_TRACE(nudges);
        for (int32_t i = 0; i < nudges; ++i) nudgeSleep(sleep);
        auto start = Clock::now();
        sleepUnlessWoken(sleep, kLongSleepNs);
        EXPECT_LT(Clock::now() - start, kWokenWithin) << "a nudge before the sleep ends it at once";
        start = Clock::now();
        sleepUnlessWoken(sleep, 20'000'000);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(19)) << "the next sleep runs its course";
    }

    // From another thread, into the sleep in progress; and a nudge left over is cleared by arming.
    Worker worker;
    worker.sleep = &sleep;
    Thread* thread = startThread(sleepUntilStopped, &worker);
    ASSERT_NE(thread, nullptr);
    while (worker.rounds.load() < 3) nudgeSleep(sleep);
    worker.stop.store(1);
    wakeSleep(sleep);
    joinThread(thread);
    nudgeSleep(sleep);
    armSleep(sleep);
    const auto start = Clock::now();
    sleepUnlessWoken(sleep, 20'000'000);
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(19)) << "armed again, no nudge is left";
}

TEST(RenderThread, ASleepWithoutAWakeRunsItsCourse) {
    WakeableSleep sleep;
    armSleep(sleep);
    for (const int64_t ns : {int64_t{-5}, int64_t{0}, int64_t{1}}) {
        const auto start = Clock::now();
        sleepUnlessWoken(sleep, ns);
        EXPECT_LT(Clock::now() - start, kWokenWithin) << ns << " ns";
    }
    const auto start = Clock::now();
    sleepUnlessWoken(sleep, 1'500'000);
    EXPECT_GE(Clock::now() - start, std::chrono::microseconds(1400)) << "not cut short by rounding";
}

}  // namespace
}  // namespace gf
