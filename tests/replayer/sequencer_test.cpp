/*
 * Checks tempo arithmetic, playback reset, the order in which rows and patterns are played, and
 * jumps requested between ticks. The sequencing tests fill a small song in a SongFixture, call
 * start() to wire and reset it, then advance it tick by tick and compare the (order, row) pair
 * that each tick played. Patterns have to be added before cells are placed in them, and orders set
 * before start(). Several cases run at speed 1, where one tick is one row, so a list of positions
 * reads as a list of rows. Rate, channels and voices are globals shared by the tests, so each test
 * sets or resets what it uses.
 */
#include <gtest/gtest.h>

#include "replayer/replay_rate.h"
#include "replayer/sequencer.h"
#include "song_fixture.h"

namespace gf {
namespace {

using testing::cell;
using testing::fx;
using testing::SongFixture;
using Position = std::pair<int, int>;

// A tempo and the whole number of frames one tick should last at 44100 frames per second.
struct TempoCase {
    int32_t bpm;
    int32_t frames;
};

TEST(SetTempo, TickLengthAt44100) {
    // The single-precision constants decide the exact halves.
    const TempoCase cases[] = {{125, 882}, {140, 788}, {100, 1103}, {150, 735}, {32, 3445}, {255, 432}, {1, 110250}};
    // setTempo takes no rate argument, so the global is set first. A tick lasts 2.5 / bpm seconds:
    // 44100 * 2.5 / 125 = 882 frames, while 140 bpm gives 787.5, expected as 788.
    replayRate = 44100;
    for (const TempoCase& c : cases) {
        Song song{};
        setTempo(song, c.bpm);
        EXPECT_EQ(song.bpm, c.bpm);
        EXPECT_EQ(song.samplesPerTick, c.frames) << "bpm " << c.bpm;
    }
}

// The song keeps the 0 it was given, but its tick is as long as at 1 bpm: 44100 * 2.5 = 110250
// frames. Dividing by the stored value would have no usable result.
TEST(SetTempo, ZeroPlaysLikeOne) {
    replayRate = 44100;
    Song song{};
    setTempo(song, 0);
    EXPECT_EQ(song.bpm, 0);
    EXPECT_EQ(song.samplesPerTick, 110250);
}

TEST(ResetPlayback, PutsTheSongAtItsStart) {
    SongFixture fixture(3, 4, 140);
    Song& song = fixture.start();
    // start() has already reset the song once. The fields are dirtied here because the zeros
    // expected below would otherwise hold even if the second reset did nothing.
    song.orderPosition = 2;
    song.row = 7;
    song.tick = 3;
    song.patternDelayTicks = 6;
    song.elapsedMs = 1234;
    song.globalVolumeSlideSpeed = 0x21;
    fixture.channel(1).volume = 40;
    fixture.channel(1).note = 50;
    resetPlayback(song, 92, 44100);
    EXPECT_EQ(song.orderPosition, 0);
    EXPECT_EQ(song.row, 0);
    EXPECT_EQ(song.tick, 0);
    // -1 stands for no pending position; 0 could not, being a valid row and a valid order.
    EXPECT_EQ(song.nextRow, -1);
    EXPECT_EQ(song.nextOrder, -1);
    EXPECT_EQ(song.patternDelayTicks, 0);
    EXPECT_EQ(song.elapsedMs, 0);
    EXPECT_EQ(song.samplesLeftInTick, 0);
    EXPECT_EQ(song.globalVolume, 92);
    EXPECT_EQ(song.speed, 4);
    EXPECT_EQ(song.samplesPerTick, 788);
    EXPECT_EQ(song.globalVolumeSlideSpeed, 0x21);  // kept
    for (int c = 0; c < 3; ++c) {
        // Each channel is back on the voice of its own index, not on a partner voice that an
        // earlier note may have moved it to.
        EXPECT_EQ(fixture.channel(c).voice, &voiceTable[c]);
        EXPECT_EQ(fixture.channel(c).volume, 0);
        EXPECT_EQ(fixture.channel(c).note, 0);
    }
}

TEST(ResetPlayback, CallsTheStartHookBeforeSettingTheTempo) {
    SongFixture fixture(1, 6, 125);
    Song& song = fixture.start();
    // The hook is installed after start(), so only the explicit reset below runs it. If the tempo
    // were set before the hook, the song would stay at 125 bpm and 882 frames.
    song.startHook = [](Song& s) { s.initialBpm = 150; };
    resetPlayback(song, 92, 44100);
    EXPECT_EQ(song.bpm, 150);
    EXPECT_EQ(song.samplesPerTick, 735);
}

TEST(SongTick, FirstRowSetsItsOwnSpeed) {
    // Initial speed 0 with F03 on the first row: that row already lasts 3 ticks of 788 frames.
    SongFixture fixture(1, 0, 140);
    fixture.addPattern(64);
    fixture.set(0, 0, 0, fx(0xF, 0x03));
    Song& song = fixture.start();
    fixture.tick();
    EXPECT_EQ(song.speed, 3);
    EXPECT_EQ(song.samplesPerTick, 788);
    // The following row is already settled on the first tick of the current one, while row 0 still
    // has two ticks to run.
    EXPECT_EQ(song.nextRow, 1);
    // The tick() above used up the first of row 0's three ticks, so two are left before the three
    // of row 1.
    EXPECT_EQ(fixture.positions(5), (std::vector<Position>{{0, 0}, {0, 0}, {0, 1}, {0, 1}, {0, 1}}));
}

TEST(SongTick, SpeedAndTempoEffects) {
    struct Case {
        uint8_t param;
        int32_t speed;
        int32_t bpm;
    };
    // Parameters below 0x20 set the speed and leave the tempo at 125; those from 0x20 up set the
    // tempo and leave the speed at 6. The cases sit at both ends of each range.
    for (const Case& c : {Case{0x00, 0, 125}, Case{0x1F, 31, 125}, Case{0x20, 6, 32}, Case{0xFF, 6, 255}}) {
        SongFixture fixture(1, 6, 125);
        fixture.addPattern(64);
        fixture.set(0, 0, 0, fx(0xF, c.param));
        Song& song = fixture.start();
        fixture.tick();
        EXPECT_EQ(song.speed, c.speed) << "F" << int(c.param);
        EXPECT_EQ(song.bpm, c.bpm) << "F" << int(c.param);
    }
}

TEST(SongTick, SpeedZeroMakesEveryTickARow) {
    SongFixture fixture(1, 6, 125);
    fixture.addPattern(64);
    fixture.set(0, 0, 0, fx(0xF, 0x00));
    fixture.start();
    EXPECT_EQ(fixture.positions(4), (std::vector<Position>{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
}

TEST(SongTick, PatternDelayLengthensTheRowOnce) {
    // EE2 at speed 6: the row lasts 18 ticks, the next one 6 again.
    SongFixture fixture(1, 6, 125);
    fixture.addPattern(64);
    fixture.set(0, 0, 0, fx(0xE, 0xE2));
    Song& song = fixture.start();
    // 25 ticks are 6 * (1 + 2) = 18 for the delayed row, 6 for row 1, and one more to show that
    // row 1 was not lengthened too.
    const std::vector<Position> played = fixture.positions(25);
    for (int t = 0; t < 18; ++t) EXPECT_EQ(played[t], Position(0, 0)) << "tick " << t;
    for (int t = 18; t < 24; ++t) EXPECT_EQ(played[t], Position(0, 1)) << "tick " << t;
    EXPECT_EQ(played[24], Position(0, 2));
    EXPECT_EQ(song.patternDelayTicks, 0);
}

TEST(SongTick, PatternLoopPlaysTheSectionThreeTimes) {
    SongFixture fixture(2, 1, 125);
    fixture.addPattern(32);
    // E60 marks row 8 as the loop start and E62 on row 15 asks for two repeats. Both are on
    // channel 1 because the loop count is kept per channel.
    fixture.set(0, 8, 1, fx(0xE, 0x60));
    fixture.set(0, 15, 1, fx(0xE, 0x62));
    fixture.start();
    std::vector<Position> expected;
    for (int r = 0; r <= 15; ++r) expected.emplace_back(0, r);
    for (int pass = 0; pass < 2; ++pass)
        for (int r = 8; r <= 15; ++r) expected.emplace_back(0, r);
    expected.emplace_back(0, 16);
    expected.emplace_back(0, 17);
    EXPECT_EQ(fixture.positions(static_cast<int>(expected.size())), expected);
    EXPECT_EQ(fixture.channel(1).patternLoopCount, 0);
}

TEST(SongTick, BreakOnTheSameRowWinsOverALoopJump) {
    SongFixture fixture(2, 1, 125);
    fixture.addPattern(16);
    fixture.addPattern(16);
    fixture.set(0, 2, 0, fx(0xE, 0x60));
    // On its own this would send row 4 back to row 2. The break on channel 1 asks for row 3 of the
    // next order, and that is where the song has to go.
    fixture.set(0, 4, 0, fx(0xE, 0x61));
    fixture.set(0, 4, 1, fx(0xD, 0x03));
    fixture.setOrders({0, 1});
    fixture.start();
    EXPECT_EQ(fixture.positions(6),
              (std::vector<Position>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}, {1, 3}}));
}

// One row change: the song is put at `start`, plays that row with `cells` on it, and must play
// `next` on the following tick.
struct JumpCase {
    const char* name;
    Position start;
    std::vector<std::pair<int, PatternCell>> cells;  // channel and cell on the start row
    Position next;
};

// Orders 0..3 name patterns 0..3; pattern 2 has 16 rows, the others 64; restart position 2.
TEST(SongTick, RowChangesAfterJumpsAndBreaks) {
    // D's parameter is read as two decimal digits, the high nibble times ten plus the low one:
    // 0x10 is row 10, 0x2A is 2 * 10 + 10 = 30, and 0x70 is 70, past the limit of 63.
    const JumpCase cases[] = {
        {"B then D: D's row in B's order", {0, 0}, {{0, fx(0xB, 3)}, {3, fx(0xD, 0x10)}}, {3, 10}},
        {"D then B: row 0 of B's order", {0, 0}, {{0, fx(0xD, 0x10)}, {3, fx(0xB, 3)}}, {3, 0}},
        {"D70 is above 63: row 0", {0, 0}, {{1, fx(0xD, 0x70)}}, {1, 0}},
        {"D2A is row 30", {0, 0}, {{1, fx(0xD, 0x2A)}}, {1, 30}},
        {"B past the last entry: order 0", {1, 5}, {{2, fx(0xB, 9)}}, {0, 0}},
        {"D on the last entry: order 0, not the restart", {3, 0}, {{0, fx(0xD, 0x05)}}, {0, 5}},
        {"natural end of the song: restart position", {3, 63}, {}, {2, 0}},
        {"natural advance", {0, 5}, {}, {0, 6}},
        {"end of a short pattern", {2, 15}, {}, {3, 0}},
        {"D to a row the target lacks: row 0", {1, 0}, {{0, fx(0xD, 0x20)}}, {2, 0}},
        {"B with D to a row the target lacks", {0, 0}, {{0, fx(0xB, 2)}, {1, fx(0xD, 0x40)}}, {2, 0}},
        {"D within a short target pattern", {1, 0}, {{0, fx(0xD, 0x15)}}, {2, 15}},
    };
    for (const JumpCase& c : cases) {
        SCOPED_TRACE(c.name);
        SongFixture fixture(4, 1, 125);
        for (int p = 0; p < 4; ++p) fixture.addPattern(p == 2 ? 16 : 64);
        for (const auto& [channel, value] : c.cells) fixture.set(c.start.first, c.start.second, channel, value);
        fixture.setOrders({0, 1, 2, 3}, 2);
        Song& song = fixture.start();
        // The first tick takes up the pending position, so the start row is reached without
        // playing the rows before it. At speed 1 the second tick is then the row change under
        // test.
        song.nextOrder = c.start.first;
        song.nextRow = c.start.second;
        EXPECT_EQ(fixture.positions(2), (std::vector<Position>{c.start, c.next}));
    }
}

TEST(SongTick, NewPositionWaitsForTheEndOfTheRow) {
    SongFixture fixture(1, 3, 125);
    fixture.addPattern(64);
    fixture.addPattern(64);
    fixture.set(0, 0, 0, fx(0xB, 1));
    fixture.setOrders({0, 1});
    Song& song = fixture.start();
    fixture.tick();
    // The jump is recorded on the row's first tick, yet the two ticks left of row 0 still play
    // before order 1 begins.
    EXPECT_EQ(song.nextOrder, 1);
    EXPECT_EQ(song.nextRow, 0);
    EXPECT_EQ(fixture.positions(3), (std::vector<Position>{{0, 0}, {0, 0}, {1, 0}}));
}

TEST(SongTick, ElapsedTimeIsLeftToTheRenderPath) {
    SongFixture fixture(1, 1, 125);
    fixture.addPattern(2);
    Song& song = fixture.start();
    // A nonzero start value shows both a reset to zero and an added tick length.
    song.elapsedMs = 500;
    fixture.ticks(5);  // wraps the one-pattern song twice
    EXPECT_EQ(song.elapsedMs, 500);
}

// A jump asked for mid-row: the next tick plays row 0 of the order asked for, whatever the row
// still had to run (its remaining ticks, a pattern delay), and the channels keep their notes.
TEST(JumpToOrder, NextTickStartsTheOrdersFirstRowWithChannelsKept) {
    SongFixture fixture(2, 6, 125);
    fixture.addPattern(64);
    fixture.addPattern(64);
    fixture.addPattern(32);
    fixture.addInstrument();
    fixture.set(0, 0, 0, cell(49, 1, 0, 0, 0));
    fixture.set(0, 0, 1, fx(0xE, 0xE3));  // a pattern delay that the jump cuts short
    fixture.setOrders({0, 1, 2});
    Song& song = fixture.start();
    // The row lasts 6 * (1 + 3) = 24 ticks, so after two of them the jump comes mid-row with the
    // delay still pending.
    fixture.ticks(2);
    const int32_t period = fixture.channel(0).period;
    const Voice* voice = fixture.channel(0).voice;
    ASSERT_NE(voice->sample, nullptr);

    // Order 2 goes first because its pattern is empty: the voice captured above must survive that
    // jump, and can then be compared again when order 0 replays the note.
    for (const int32_t order : {2, 0}) {
        SCOPED_TRACE(order);
        jumpToOrder(song, order);
        fixture.tick();
        EXPECT_EQ(song.orderPosition, order);
        EXPECT_EQ(song.row, 0);
        // Order 0's first row sets its EE3 delay afresh, 3 * 6 = 18 ticks; the 0 for order 2 shows
        // that the old delay was dropped.
        EXPECT_EQ(song.patternDelayTicks, order == 0 ? 18 : 0);
        // The counter already includes the tick just played, so 1 means the row began anew instead
        // of continuing the interrupted count.
        EXPECT_EQ(song.tick, 1);
        if (order == 2) {
            // No new note: the old one goes on, on the same voice.
            EXPECT_EQ(fixture.channel(0).voice, voice);
            EXPECT_EQ(fixture.channel(0).period, period);
            EXPECT_NE(voice->sample, nullptr);
        } else {
            // Order 0's row 0 plays its note again; the old one fades on the partner voice.
            EXPECT_NE(fixture.channel(0).voice, voice);
        }
    }
}

}  // namespace
}  // namespace gf
