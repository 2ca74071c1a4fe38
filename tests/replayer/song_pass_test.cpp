// Where one pass of a song ends, for songs that go on, jump back, break and restart.
#include "replayer/song_pass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/replayer/song_fixture.h"

namespace gf {
namespace {

using testing::SongFixture;
using testing::fx;

constexpr uint8_t kJump = 0x0B;
constexpr uint8_t kBreak = 0x0D;

// Four-row patterns, one tick a row, so that a tick count is a row count.
struct PassCase {
    std::string name;
    std::vector<uint8_t> orders;
    uint8_t restart;
    // Effects on channel 0: {pattern, row, effect, parameter}.
    std::vector<std::vector<int>> effects;
    // Rows played before each of the first two passes ends, and the order each new pass starts at.
    int firstRows, secondRows;
    int firstReturn, secondReturn;
};

class OnePass : public ::testing::TestWithParam<PassCase> {};

TEST_P(OnePass, EndsWhereTheSongGoesBackToAnOrderItHasPlayed) {
    const PassCase& c = GetParam();
    SongFixture fixture(1, 1);
    for (size_t p = 0; p < c.orders.size(); ++p) fixture.addPattern(4);
    for (const std::vector<int>& e : c.effects)
        fixture.set(e[0], e[1], 0, fx(static_cast<uint8_t>(e[2]), static_cast<uint8_t>(e[3])));
    fixture.setOrders(c.orders, c.restart);
    Song& song = fixture.start();
    PassWatch watch;
    startPass(watch);
    std::vector<int> rows, returns;
    int sinceStart = 0;
    for (int tick = 0; tick < 200 && rows.size() < 2; ++tick) {
        if (tickStartsNewPass(watch, song)) {
            rows.push_back(sinceStart);
            returns.push_back(song.nextOrder);
            sinceStart = 0;
        }
        fixture.tick();
        ++sinceStart;
    }
    EXPECT_EQ(rows, (std::vector<int>{c.firstRows, c.secondRows}));
    EXPECT_EQ(returns, (std::vector<int>{c.firstReturn, c.secondReturn}));
}

INSTANTIATE_TEST_SUITE_P(
    SongPass, OnePass,
    ::testing::Values(
        PassCase{"Straight", {0, 1, 2}, 0, {}, 12, 12, 0, 0},
        PassCase{"Restart", {0, 1, 2}, 1, {}, 12, 8, 1, 1},
        // Order 0 jumps on to 2, which jumps back to 1, not played yet: still the first pass,
        // which ends when 1 goes on to 2.
        PassCase{"JumpBackToAnOrderNotPlayed", {0, 1, 2}, 0, {{0, 0, kJump, 2}, {2, 1, kJump, 1}}, 7, 6, 2, 2},
        // Order 1 jumps back to 0 after two rows.
        PassCase{"JumpBack", {0, 1, 2}, 0, {{1, 1, kJump, 0}}, 6, 6, 0, 0},
        // A jump to the order playing.
        PassCase{"JumpToItself", {0}, 0, {{0, 2, kJump, 0}}, 3, 3, 0, 0},
        // A break in order 0 to row 2 of order 1; the restart comes back to 1 from its top.
        PassCase{"BreakAndRestart", {0, 1, 2}, 1, {{0, 0, kBreak, 0x02}}, 7, 8, 1, 1},
        // A break in the last order wraps to order 0, not to the restart position.
        PassCase{"BreakAtTheEnd", {0, 1}, 1, {{1, 1, kBreak, 0}}, 6, 6, 0, 0}),
    [](const ::testing::TestParamInfo<PassCase>& info) { return info.param.name; });

TEST(SongPass, ForgottenOrdersCountAsNotPlayed) {
    SongFixture fixture(1, 1);
    for (int p = 0; p < 3; ++p) fixture.addPattern(4);
    fixture.setOrders({0, 1, 2});
    Song& song = fixture.start();
    PassWatch watch;
    startPass(watch);
    for (int tick = 0; tick < 10; ++tick) {  // into order 2
        EXPECT_FALSE(tickStartsNewPass(watch, song));
        fixture.tick();
    }
    // A listener's jump back to order 1, taken as a tick handler takes it: going on to 2 is no
    // return.
    EXPECT_FALSE(tickStartsNewPass(watch, song));
    jumpToOrder(song, 1);
    forgetOrdersFrom(watch, 1);
    fixture.tick();
    int rows = 1;
    while (!tickStartsNewPass(watch, song) && rows < 100) {
        fixture.tick();
        ++rows;
    }
    EXPECT_EQ(rows, 8);
    EXPECT_EQ(song.nextOrder, 0);
}

}  // namespace
}  // namespace gf
