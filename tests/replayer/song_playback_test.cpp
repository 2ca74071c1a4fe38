/*
 * Plays whole modules through the loader and the sequencer and checks that the state stays in
 * range and repeats exactly. One module is generated from a fixed seed to mix valid and
 * out-of-range cells; the other is the embedded song. Both go from image bytes to a loaded Song,
 * which is then reset and advanced with songTick, without rendering audio. Channels and voices
 * live in global tables, so only one song can play at a time and each run has to reset them first.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "data/embedded_song.h"
#include "mixer/voice.h"
#include "packer/module_writer.h"
#include "replayer/channel.h"
#include "replayer/sequencer.h"
#include "song/loader.h"
#include "tests/module_builders.h"

namespace gf {
namespace {

using test::SongPtr;

// Fixed-seed generator, so that the busy module is the same on every run.
struct Lcg {
    uint32_t state;
    // The unsigned arithmetic wraps at 32 bits. The low eight bits are dropped because in a
    // generator of this kind they repeat after short periods. `bound` must not be 0; results run
    // from 0 to bound - 1.
    uint32_t next(uint32_t bound) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % bound;
    }
};

// Type 0 gets no loop. The other types loop from a quarter of the way in to the end: 200 frames
// loop from 50 to 200.
packer::SampleDescription shortSample(uint8_t type, uint32_t frames) {
    packer::SampleDescription sample = test::alawSample(std::vector<uint8_t>(frames, 0x55), type, type == 0 ? 0 : frames / 4,
                                                type == 0 ? 0 : frames);
    sample.volume = 50;
    return sample;
}

// Four channels over patterns of 10, 64 and 33 rows, every cell drawn at random: notes
// including key-off, instruments beyond the song, every volume-column byte, every effect.
packer::PackedModuleDescription busyModule() {
    packer::PackedModuleDescription module;
    module.channelCount = 4;
    module.initialSpeed = 3;
    module.initialBpm = 140;
    module.orders = {0, 1, 2, 1, 0};
    module.restartPosition = 3;
    // The cells depend on the exact sequence of draws, including the second draws made only when
    // the first one hits. Adding, removing or reordering a draw changes every cell after it.
    Lcg random{12345};
    for (const int rows : {10, 64, 33}) {
        packer::PatternDescription pattern;
        pattern.rows = rows;
        for (int i = 0; i < rows * module.channelCount; ++i) {
            packer::CellDescription cell;
            // About one cell in four draws a note, from 0 to 97, where 97 is the key-off.
            cell.note = static_cast<uint8_t>(random.next(4) == 0 ? random.next(98) : 0);
            // Draws reach 4, but the module has three instruments, so 4 names one that does not
            // exist.
            cell.instrument = static_cast<uint8_t>(random.next(3) == 0 ? random.next(5) : 0);
            cell.volume = static_cast<uint8_t>(random.next(2) == 0 ? random.next(256) : 0);
            cell.effect = static_cast<uint8_t>(random.next(36));
            cell.param = static_cast<uint8_t>(random.next(256));
            // Keep the rows short enough that the run visits the whole song.
            if (cell.effect == 0xE && (cell.param >> 4) == 0xE) cell.param = 0xE1;
            if (cell.effect == 0xB) cell.param = static_cast<uint8_t>(cell.param % 6);  // 5 is past the end
            // Parameters below 32 set the speed, reduced here to 0..7 ticks a row; larger ones set
            // the tempo and stay as drawn.
            if (cell.effect == 0xF && cell.param < 32) cell.param = static_cast<uint8_t>(cell.param % 8);
            pattern.cells.push_back(cell);
        }
        module.patterns.push_back(pattern);
    }
    packer::InstrumentDescription enveloped;
    enveloped.samples = {shortSample(1, 200), shortSample(2, 120)};
    // The keymap cycles through 0, 1 and 2, but the instrument has two samples, so every third key
    // leads to a slot without one.
    for (size_t k = 0; k < enveloped.keymap.size(); ++k) enveloped.keymap[k] = static_cast<uint8_t>(k % 3);
    enveloped.volumePoints = {{{0, 10}, {5, 64}, {12, 30}, {20, 50}, {30, 0}}};
    enveloped.volumePointCount = 5;
    enveloped.volumeSustainPoint = 1;
    enveloped.volumeLoopStart = 2;
    enveloped.volumeLoopEnd = 3;
    enveloped.volumeEnvelopeFlags = 7;
    // Two points share tick 8, which gives the envelope a segment of zero length.
    enveloped.panningPoints = {{{0, 0}, {8, 64}, {8, 20}}};
    enveloped.panningPointCount = 3;
    enveloped.panningEnvelopeFlags = 1;
    enveloped.vibratoType = 1;
    enveloped.vibratoDepth = 12;
    enveloped.vibratoSweep = 3;
    enveloped.vibratoRate = 40;
    enveloped.fadeout = 700;
    packer::InstrumentDescription plain;
    plain.samples = {shortSample(0, 300)};
    // An instrument without samples, so notes that name it have nothing to play.
    packer::InstrumentDescription bare;
    module.instruments = {enveloped, plain, bare};
    return module;
}

// Sequencer state after one tick, with the levels of the first four channels. The defaulted
// comparison covers every field and array element, so two traces are equal only if they agree at
// each tick.
struct Snapshot {
    int32_t order, row, tick, speed, globalVolume;
    int32_t period[4], volume[4], panning[4];
    bool operator==(const Snapshot&) const = default;
};

// Resets the global voices and the song, then records one Snapshot after each tick. Nothing
// carries over in the tables from an earlier run, but the channels keep their final state for the
// caller to inspect.
std::vector<Snapshot> play(Song& song, int ticks) {
    resetVoices(44100);
    resetPlayback(song, 92, 44100);
    std::vector<Snapshot> trace;
    for (int t = 0; t < ticks; ++t) {
        songTick(song);
        Snapshot s{song.orderPosition, song.row, song.tick, song.speed, song.globalVolume, {}, {}, {}};
        for (int c = 0; c < 4; ++c) {
            s.period[c] = channelTable[c].period;
            s.volume[c] = channelTable[c].volume;
            s.panning[c] = channelTable[c].panning;
        }
        trace.push_back(s);
    }
    return trace;
}

TEST(SongPlayback, BusyModuleKeepsEveryPositionAndLevelInRange) {
    const std::vector<uint8_t> image = packer::writeModule(busyModule());
    LoadResult loaded = loadSongChecked(image.data(), image.size());
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    SongPtr song(loaded.song);
    const std::vector<Snapshot> trace = play(*song, 3000);
    std::vector<bool> visited(song->songLength, false);
    for (size_t t = 0; t < trace.size(); ++t) {
        const Snapshot& s = trace[t];
        ASSERT_GE(s.order, 0);
        // These bounds are fatal checks because the order indexes the order table below; going on
        // with a bad one would read the wrong pattern.
        ASSERT_LT(s.order, song->songLength);
        ASSERT_GE(s.row, 0);
        ASSERT_LT(s.row, song->patterns[song->orderTable[s.order]].rowCount) << "tick " << t;
        visited[s.order] = true;
        EXPECT_GE(s.globalVolume, 0);
        EXPECT_LE(s.globalVolume, 92);
    }
    // Range checks prove little about orders never reached, so all five entries must have been
    // played within the 3000 ticks.
    for (size_t o = 0; o < visited.size(); ++o) EXPECT_TRUE(visited[o]) << "order " << o;
    for (int c = 0; c < 4; ++c) {
        // Reads what play() left in the table, so these limits are checked for the final tick
        // only.
        const Channel& channel = channelTable[c];
        // A channel alternates between its own voice and the partner kPartnerDistance further on,
        // and may end on either.
        EXPECT_TRUE(channel.voice == &voiceTable[c] || channel.voice == &voiceTable[c + kPartnerDistance]);
        EXPECT_GE(channel.volume + channel.volumeDelta, 0);
        EXPECT_LE(channel.volume + channel.volumeDelta, 255);
    }
}

TEST(SongPlayback, PlaysTheSameTwice) {
    const std::vector<uint8_t> image = packer::writeModule(busyModule());
    // The image is loaded twice because playing can alter a Song: E5y changes a sample's finetune
    // for good, so replaying one object might differ.
    SongPtr first(loadSong(image.data()));
    SongPtr second(loadSong(image.data()));
    EXPECT_EQ(play(*first, 1500), play(*second, 1500));
}

TEST(SongPlayback, EmbeddedSongSetsItsSpeedOnTheFirstRow) {
    const std::vector<uint8_t> image = embeddedSongImage();
    LoadResult loaded = loadSongChecked(image.data(), image.size());
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    SongPtr song(loaded.song);
    // With an initial speed of 0, a positive speed after the first tick can only have come from
    // the first row itself.
    ASSERT_EQ(song->initialSpeed, 0);
    const std::vector<Snapshot> trace = play(*song, 1);
    const int32_t speed = trace[0].speed;
    ASSERT_GT(speed, 0);
    // One tick revealed the speed; the song now restarts and runs one tick beyond the first row.
    // At speed 6, ticks 0 to 5 would be row 0 and tick 6 row 1.
    const std::vector<Snapshot> rows = play(*song, speed + 1);
    for (int t = 0; t < speed; ++t) EXPECT_EQ(rows[t].row, 0) << "tick " << t;
    EXPECT_EQ(rows[speed].row, 1);
}

TEST(SongPlayback, EmbeddedSongPlaysAWholePassInRange) {
    const std::vector<uint8_t> image = embeddedSongImage();
    LoadResult loaded = loadSongChecked(image.data(), image.size());
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    SongPtr song(loaded.song);
    resetVoices(44100);
    resetPlayback(*song, 92, 44100);
    // Until the song wraps from its last order position, with a generous bound on the ticks.
    int32_t lastOrder = 0;
    // Stays false if the order position never falls within the bound, so a song stuck on one order
    // fails the test instead of hanging it.
    bool wrapped = false;
    for (int t = 0; t < 200000 && !wrapped; ++t) {
        songTick(*song);
        ASSERT_LT(song->orderPosition, song->songLength);
        ASSERT_LT(song->row, song->patterns[song->orderTable[song->orderPosition]].rowCount);
        // A wrap is seen as the order position dropping below that of the previous tick, so
        // lastOrder must be updated only after this comparison.
        wrapped = song->orderPosition < lastOrder;
        lastOrder = song->orderPosition;
    }
    EXPECT_TRUE(wrapped);
}

}  // namespace
}  // namespace gf
