#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "packer/module_writer.h"
#include "song/loader.h"
#include "song/memory.h"
#include "tests/module_builders.h"

namespace gf {
namespace {

using packer::CellDescription;
using packer::InstrumentDescription;
using packer::PackedModuleDescription;
using packer::PatternDescription;
using packer::SampleDescription;

using test::rowsPattern;
using test::SongPtr;

SongPtr load(const PackedModuleDescription& desc) {
    const std::vector<uint8_t> image = packer::writeModule(desc);
    return SongPtr(loadSong(image.data()));
}

// A chunk of `frames` decoded frames (A-law bytes; the audio itself does not matter here).
SampleDescription chunkSample(uint32_t frames, uint8_t type = 0, uint32_t loopStart = 0, uint32_t loopEnd = 0) {
    return test::alawSample(std::vector<uint8_t>(frames, 0xD5), type, loopStart, loopEnd);
}

bool sameCell(const PatternCell& a, const CellDescription& b) {
    return a.note == b.note && a.instrument == b.instrument && a.volume == b.volume && a.effect == b.effect &&
           a.param == b.param;
}

TEST(LoadSong, HeaderFieldsAndShortOrderTable) {
    PackedModuleDescription desc;
    desc.restartPosition = 1;
    desc.channelCount = 3;
    desc.initialSpeed = 0;
    desc.initialBpm = 140;
    desc.orders = {1, 0, 1};
    // headerSize 100: 89 order entries, the last of them carried but not played.
    desc.unplayedOrders.assign(86, 0);
    desc.unplayedOrders.back() = 1;
    desc.patterns.resize(2, rowsPattern(1));
    ASSERT_EQ(packer::writeModule(desc)[0], 100);
    SongPtr song = load(desc);

    EXPECT_EQ(song->songLength, 3);
    EXPECT_EQ(song->restartPosition, 1);
    EXPECT_EQ(song->channelCount, 3);
    EXPECT_EQ(song->patternCount, 2);
    EXPECT_EQ(song->instrumentCount, 0);
    EXPECT_EQ(song->initialSpeed, 0);
    EXPECT_EQ(song->initialBpm, 140);
    EXPECT_EQ(song->orderTable[0], 1);
    EXPECT_EQ(song->orderTable[2], 1);
    EXPECT_EQ(song->orderTable[88], 1);
    for (int i = 89; i < 256; ++i) EXPECT_EQ(song->orderTable[i], 0) << i;
    EXPECT_EQ(song->tickHandler, nullptr);  // playback installs it
    EXPECT_EQ(song->startHook, nullptr);
    EXPECT_EQ(song->samplesPerTick, 0);
    EXPECT_EQ(song->instruments, nullptr);  // no instruments: nothing allocated
}

TEST(LoadSong, PatternCellsInEveryForm) {
    PackedModuleDescription desc;
    desc.channelCount = 2;
    desc.orders = {0};

    // Mask form: every field combination the mask can express, an all-empty cell (mask 128),
    // and instrument bytes above 128, which read as no instrument.
    PatternDescription masked = rowsPattern(4);
    masked.cells = {{1, 2, 3, 4, 5}, {},          {97, 0, 0, 0, 0}, {0, 128, 0, 0, 0},
                    {0, 129, 0, 0, 0}, {0, 0, 0x10, 0, 0}, {0, 0, 0, 0x0F, 0}, {12, 200, 0, 0, 0xFF}};
    // Packed size 0: no cell bytes, every cell empty, the next block 7 bytes on.
    PatternDescription empty = rowsPattern(3);
    empty.empty = true;
    // Raw 5-byte form, a first byte 0 included, behind a header length the reader ignores.
    PatternDescription raw = rowsPattern(2);
    raw.rawCells = true;
    raw.headerLength = 99;
    raw.cells = {{0, 1, 2, 3, 4}, {96, 255, 0x50, 0x0E, 0x62}, {0, 0, 0, 0, 0}, {50, 129, 0, 0, 0}};
    PatternDescription last = rowsPattern(256);
    last.cells.resize(512);
    last.cells[511] = {5, 6, 7, 8, 9};
    desc.patterns = {masked, empty, raw, last};
    SongPtr song = load(desc);

    struct Expected {
        int pattern;
        int rows;
        std::vector<CellDescription> cells;  // missing ones are empty
    };
    const std::vector<Expected> expected = {
        {0, 4, {{1, 2, 3, 4, 5}, {}, {97, 0, 0, 0, 0}, {0, 128, 0, 0, 0},
                {0, 0, 0, 0, 0}, {0, 0, 0x10, 0, 0}, {0, 0, 0, 0x0F, 0}, {12, 0, 0, 0, 0xFF}}},
        {1, 3, {}},
        {2, 2, {{0, 1, 2, 3, 4}, {96, 0, 0x50, 0x0E, 0x62}, {}, {50, 0, 0, 0, 0}}},
        {3, 256, {}},
    };
    for (const Expected& e : expected) {
        const PatternSlot& slot = song->patterns[e.pattern];
        ASSERT_EQ(slot.rowCount, e.rows) << "pattern " << e.pattern;
        ASSERT_NE(slot.cells, nullptr);
        for (int i = 0; i < e.rows * 2; ++i) {
            const CellDescription want = i < static_cast<int>(e.cells.size()) ? e.cells[static_cast<size_t>(i)] : CellDescription{};
            if (e.pattern == 3 && i == 511) continue;
            EXPECT_TRUE(sameCell(slot.cells[i], want)) << "pattern " << e.pattern << " cell " << i;
        }
    }
    EXPECT_TRUE(sameCell(song->patterns[3].cells[511], {5, 6, 7, 8, 9}));
}

TEST(LoadSong, InstrumentBody) {
    PackedModuleDescription desc;
    desc.orders = {0};
    desc.patterns.resize(1, rowsPattern(1));
    InstrumentDescription inst;
    for (int i = 0; i < 96; ++i) inst.keymap[static_cast<size_t>(i)] = static_cast<uint8_t>(i % 20);
    for (int i = 0; i < 12; ++i) {
        inst.volumePoints[static_cast<size_t>(i)] = {static_cast<uint16_t>(i * 300), static_cast<uint16_t>(64 - i)};
        inst.panningPoints[static_cast<size_t>(i)] = {static_cast<uint16_t>(0xFF00 + i), static_cast<uint16_t>(i)};
    }
    inst.volumePointCount = 12;
    inst.panningPointCount = 2;
    inst.volumeSustainPoint = 1;
    inst.volumeLoopStart = 2;
    inst.volumeLoopEnd = 3;
    inst.panningSustainPoint = 0;
    inst.panningLoopStart = 1;
    inst.panningLoopEnd = 1;
    inst.volumeEnvelopeFlags = 7;
    inst.panningEnvelopeFlags = 5;
    inst.vibratoType = 2;
    inst.vibratoSweep = 10;
    inst.vibratoDepth = 11;
    inst.vibratoRate = 12;
    inst.fadeout = 128;
    inst.samples = {chunkSample(8), chunkSample(8)};
    desc.instruments = {inst};
    SongPtr song = load(desc);
    const Instrument& got = song->instruments[0];

    EXPECT_EQ(got.sampleCount, 2u);
    EXPECT_NE(got.samples[0], nullptr);
    EXPECT_NE(got.samples[1], nullptr);
    EXPECT_NE(got.samples[0], got.samples[1]);
    for (int j = 2; j < 16; ++j) EXPECT_EQ(got.samples[j], nullptr) << j;
    for (int i = 0; i < 96; ++i) EXPECT_EQ(got.keymap[i], i % 20) << i;
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(got.volumePoints[i].tick, i * 300);
        EXPECT_EQ(got.volumePoints[i].value, 64 - i);
        EXPECT_EQ(got.panningPoints[i].tick, 0xFF00 + i);
        EXPECT_EQ(got.panningPoints[i].value, i);
    }
    EXPECT_EQ(got.volumePointCount, 12);
    EXPECT_EQ(got.panningPointCount, 2);
    EXPECT_EQ(got.volumeSustainPoint, 1);
    EXPECT_EQ(got.volumeLoopStart, 2);
    EXPECT_EQ(got.volumeLoopEnd, 3);
    EXPECT_EQ(got.panningSustainPoint, 0);
    EXPECT_EQ(got.panningLoopStart, 1);
    EXPECT_EQ(got.panningLoopEnd, 1);
    EXPECT_EQ(got.volumeEnvelopeFlags, 7);
    EXPECT_EQ(got.panningEnvelopeFlags, 5);
    EXPECT_EQ(got.vibratoType, 2);
    EXPECT_EQ(got.vibratoSweep, 10);
    EXPECT_EQ(got.vibratoDepth, 11);
    EXPECT_EQ(got.vibratoRate, 12);
    EXPECT_EQ(got.fadeout, 256);
}

TEST(LoadSong, FadeoutDoublingAndEnvelopeSwitchOff) {
    struct Case {
        uint16_t fadeout;
        uint8_t volumeCount, volumeFlags, panningCount, panningFlags;
        uint16_t wantFadeout;
        uint8_t wantVolumeFlags, wantPanningFlags;
    };
    const Case cases[] = {
        {0, 0, 7, 0, 7, 0, 0, 0},
        {128, 1, 1, 1, 3, 256, 0, 0},          // fewer than 2 points: envelope off
        {32767, 2, 1, 12, 6, 65534, 1, 6},     // 2 points or more: flags kept as they are
        {40000, 2, 0, 1, 0, 14464, 0, 0},      // beyond the limit the doubling wraps in 16 bits
    };
    for (const Case& c : cases) {
        PackedModuleDescription desc;
        desc.orders = {0};
        desc.patterns.resize(1, rowsPattern(1));
        InstrumentDescription inst;
        inst.fadeout = c.fadeout;
        inst.volumePointCount = c.volumeCount;
        inst.volumeEnvelopeFlags = c.volumeFlags;
        inst.panningPointCount = c.panningCount;
        inst.panningEnvelopeFlags = c.panningFlags;
        inst.samples = {chunkSample(4)};
        desc.instruments = {inst};
        SongPtr song = load(desc);
        const Instrument& got = song->instruments[0];
        EXPECT_EQ(got.fadeout, c.wantFadeout) << "fadeout " << c.fadeout;
        EXPECT_EQ(got.volumeEnvelopeFlags, c.wantVolumeFlags) << "fadeout " << c.fadeout;
        EXPECT_EQ(got.panningEnvelopeFlags, c.wantPanningFlags) << "fadeout " << c.fadeout;
        EXPECT_EQ(got.volumePointCount, c.volumeCount);
    }
}

// An instrument without samples occupies exactly headerSize bytes, reads nothing else and
// points every slot at emptySample; freeSong must release none of them (ASan would see it).
TEST(LoadSong, InstrumentsWithoutSamples) {
    PackedModuleDescription desc;
    desc.orders = {0};
    desc.patterns.resize(1, rowsPattern(1));
    InstrumentDescription full;  // carries a whole body, which must not be read
    full.headerSize = 220;
    full.keymap.fill(3);
    full.volumePointCount = 5;
    full.volumeEnvelopeFlags = 1;
    full.fadeout = 99;
    full.vibratoDepth = 7;
    InstrumentDescription bare;  // headerSize 6: just the two fields
    InstrumentDescription padded;
    padded.headerSize = 40;
    InstrumentDescription withSample;
    withSample.samples = {chunkSample(16, 0)};
    withSample.fadeout = 3;
    desc.instruments = {full, bare, padded, withSample, bare};
    SongPtr song = load(desc);

    for (int i : {0, 1, 2, 4}) {
        const Instrument& inst = song->instruments[i];
        EXPECT_EQ(inst.sampleCount, 0u) << i;
        for (const Sample* slot : inst.samples) EXPECT_EQ(slot, &emptySample) << i;
        const auto* body = reinterpret_cast<const uint8_t*>(inst.keymap);
        for (size_t b = 0; b < 208; ++b) ASSERT_EQ(body[b], 0) << "instrument " << i << " body byte " << b;
    }
    // The walk stayed in step: the instrument after them is read where it starts.
    const Instrument& inst = song->instruments[3];
    EXPECT_EQ(inst.sampleCount, 1u);
    EXPECT_EQ(inst.fadeout, 6);
    EXPECT_EQ(inst.samples[0]->length, 16u);
}

TEST(LoadSong, SampleHeadersAndTwoPassChunks) {
    PackedModuleDescription desc;
    desc.orders = {0};
    desc.patterns.resize(1, rowsPattern(1));
    SampleDescription first = chunkSample(40, 1, 8, 24);
    first.volume = 48;
    first.finetune = -5;
    first.panning = 200;
    first.relativeNote = -12;
    // No chunk: the header values stay as the file has them (a checked module would carry zeros).
    SampleDescription none;
    none.hasChunk = false;
    none.loopStart = 7;
    none.loopEnd = 9;
    none.type = 0x11;
    none.volume = 20;
    none.finetune = 100;
    none.panning = 255;
    none.relativeNote = 24;
    SampleDescription third = chunkSample(12);
    InstrumentDescription inst;
    inst.samples = {first, none, third};
    InstrumentDescription after;
    after.samples = {chunkSample(3)};
    desc.instruments = {inst, after};
    SongPtr song = load(desc);

    const Instrument& got = song->instruments[0];
    ASSERT_EQ(got.sampleCount, 3u);
    const Sample& s0 = *got.samples[0];
    EXPECT_NE(s0.data, nullptr);
    EXPECT_EQ(s0.length, 40u);
    EXPECT_EQ(s0.loopStart, 8u);
    EXPECT_EQ(s0.loopLength, 16u);
    EXPECT_EQ(s0.loopType, kLoopForward);
    EXPECT_EQ(s0.volume, 48);
    EXPECT_EQ(s0.finetune, -5);
    EXPECT_EQ(s0.panning, 200);  // the byte in the low bits, not sign-extended
    EXPECT_EQ(s0.relativeNote, -12);

    const Sample& s1 = *got.samples[1];
    EXPECT_EQ(s1.data, nullptr);
    EXPECT_EQ(s1.length, 0u);
    EXPECT_EQ(s1.loopStart, 7u);
    EXPECT_EQ(s1.loopLength, 9u);
    EXPECT_EQ(s1.loopType, 0x11);
    EXPECT_EQ(s1.volume, 20);
    EXPECT_EQ(s1.finetune, 100);
    EXPECT_EQ(s1.panning, 255);
    EXPECT_EQ(s1.relativeNote, 24);

    // The second chunk in the image belongs to the third slot.
    const Sample& s2 = *got.samples[2];
    EXPECT_NE(s2.data, nullptr);
    EXPECT_EQ(s2.length, 12u);
    EXPECT_EQ(s2.loopType, kLoopNone);

    EXPECT_EQ(song->instruments[1].samples[0]->length, 3u);
}

TEST(LoadSong, LoopNormalisation) {
    struct Case {
        uint8_t type;
        uint32_t frames, loopStart, loopEnd;
        uint8_t wantType;
        uint32_t wantStart, wantLength;
    };
    const Case cases[] = {
        {0, 650, 10, 20, kLoopNone, 0, 650},       // loop fields of a sample without loop carry nothing
        {0, 650, 30, 20, kLoopNone, 0, 650},
        {1, 32, 0, 32, kLoopForward, 0, 32},
        {2, 36, 4, 36, kLoopPingPong, 4, 32},
        {1, 36, 4, 20, kLoopForward, 4, 16},
        {3, 36, 4, 20, kLoopForward, 4, 16},       // both bits: forward
        {16, 40, 3, 5, kLoopNone, 0, 40},          // higher bits only: no loop
        {0x12, 40, 3, 5, kLoopPingPong, 3, 2},
        {0xFD, 40, 1, 39, kLoopForward, 1, 38},
        {0, 0, 0, 0, kLoopNone, 0, 0},             // a chunk of no frames
    };
    for (const Case& c : cases) {
        PackedModuleDescription desc;
        desc.orders = {0};
        desc.patterns.resize(1, rowsPattern(1));
        InstrumentDescription inst;
        inst.samples = {chunkSample(c.frames, c.type, c.loopStart, c.loopEnd)};
        desc.instruments = {inst};
        SongPtr song = load(desc);
        const Sample& s = *song->instruments[0].samples[0];
        SCOPED_TRACE(testing::Message() << "type " << int{c.type} << " loop " << c.loopStart << ".." << c.loopEnd);
        EXPECT_EQ(s.length, c.frames);
        EXPECT_EQ(s.loopType, c.wantType);
        EXPECT_EQ(s.loopStart, c.wantStart);
        EXPECT_EQ(s.loopLength, c.wantLength);
        ASSERT_NE(s.data, nullptr);
    }
}

// G.711 A-law expansion, written out independently of the decoder under test.
int16_t expandAlaw(uint8_t byte) {
    const int a = byte ^ 0x55;
    const int segment = (a >> 4) & 7;
    int magnitude = ((a & 0x0F) << 4) + 8;
    if (segment > 0) magnitude = (magnitude + 0x100) << (segment - 1);
    return static_cast<int16_t>((a & 0x80) ? magnitude : -magnitude);
}

// Through the whole loader with real audio: the decoded frames, the guard frame after the loop,
// the copy of frame 0 before the data and the zero spare bytes.
TEST(LoadSong, GuardFramesOnDecodedAudio) {
    struct Case {
        const char* name;
        uint8_t type;
        uint32_t frames, loopStart, loopEnd;
        uint32_t guardAt;      // frames when there is none
        uint32_t guardSource;  // the frame it copies
    };
    const Case cases[] = {
        {"forward 0..32 of 32", 1, 32, 0, 32, 32, 0},
        {"ping-pong 4..36 of 36", 2, 36, 4, 36, 36, 35},
        {"forward 4..20 of 36", 1, 36, 4, 20, 20, 4},
        {"type 3, 4..20 of 36", 3, 36, 4, 20, 20, 4},
        {"ping-pong 4..20 of 36", 2, 36, 4, 20, 20, 19},
        {"no loop, 650 frames", 0, 650, 0, 0, 650, 0},
        {"type 16", 16, 40, 3, 9, 40, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> alaw(c.frames);
        for (uint32_t i = 0; i < c.frames; ++i) alaw[i] = static_cast<uint8_t>(i * 37 + 11);
        std::vector<int16_t> want(c.frames + 600, 0);
        for (uint32_t i = 0; i < c.frames; ++i) want[i] = expandAlaw(alaw[i]);
        if (c.guardAt != c.frames || c.type & 3) want[c.guardAt] = want[c.guardSource];

        PackedModuleDescription desc;
        desc.orders = {0};
        desc.patterns.resize(1, rowsPattern(1));
        InstrumentDescription inst;
        SampleDescription s = packer::alawSample(alaw);
        s.type = c.type;
        s.loopStart = c.loopStart;
        s.loopEnd = c.loopEnd;
        inst.samples = {s};
        desc.instruments = {inst};
        SongPtr song = load(desc);
        const Sample& got = *song->instruments[0].samples[0];
        ASSERT_EQ(got.length, c.frames);
        EXPECT_EQ(got.data[-1], want[0]);
        // The audio, the guard and the 512 spare frames (1024 bytes) after the audio.
        for (uint32_t i = 0; i < c.frames + 512; ++i) ASSERT_EQ(got.data[i], want[i]) << "frame " << i;
    }
}

// A module with something of every kind that takes memory: patterns packed, empty and in the
// 5-byte form, an instrument without samples, samples with and without a chunk, and a looping
// sample with a cross-fade (which takes a block of its own while it is decoded).
PackedModuleDescription everyAllocationModule() {
    PackedModuleDescription desc;
    desc.channelCount = 2;
    desc.orders = {0, 1, 2};
    PatternDescription packed = rowsPattern(4);
    packed.cells = {{49, 2, 0x40, 0x0F, 3}, {}, {}, {61, 3, 0, 0, 0}};
    PatternDescription empty = rowsPattern(8);
    empty.empty = true;
    PatternDescription raw = rowsPattern(2);
    raw.rawCells = true;
    raw.cells = {{50, 2, 0, 0, 0}, {97, 0, 0, 0, 0}};
    desc.patterns = {packed, empty, raw};

    InstrumentDescription silent;
    InstrumentDescription lead;
    SampleDescription faded = chunkSample(400, 1, 100, 300);
    faded.crossfadePercent = 50;
    SampleDescription none;
    none.hasChunk = false;
    lead.samples = {chunkSample(120), none, faded};
    InstrumentDescription bass;
    bass.samples = {chunkSample(64, 2, 8, 40)};
    desc.instruments = {silent, lead, bass};
    return desc;
}

// Each allocation of the load fails in turn. Every time the load gives the error and no song;
// the sanitizer build sees that nothing taken before the failure is left behind.
TEST(LoadSongChecked, OutOfMemoryAnywhereGivesTheErrorAndNoSong) {
    const std::vector<uint8_t> image = packer::writeModule(everyAllocationModule());
    const int64_t before = allocationCount();
    LoadResult whole = loadSongChecked(image.data(), image.size());
    const int64_t allocations = allocationCount() - before;
    ASSERT_EQ(whole.error, "");
    ASSERT_NE(whole.song, nullptr);
    // Song, pattern slots, 3 cell arrays, instruments, 4 samples, 3 frame buffers, 1 cross-fade.
    EXPECT_EQ(allocations, 14);

    for (int64_t nth = 1; nth <= allocations; ++nth) {
        SCOPED_TRACE(nth);
        failAllocation(nth);
        LoadResult result = loadSongChecked(image.data(), image.size());
        failAllocation(0);
        EXPECT_EQ(result.error, "out of memory while loading the module");
        EXPECT_EQ(result.song, nullptr);
        if (result.song != nullptr) freeSong(result.song);
    }

    // The failures leave nothing behind that changes the next load.
    LoadResult again = loadSongChecked(image.data(), image.size());
    ASSERT_NE(again.song, nullptr);
    const Sample& a = *whole.song->instruments[1].samples[2];
    const Sample& b = *again.song->instruments[1].samples[2];
    ASSERT_EQ(a.length, b.length);
    EXPECT_TRUE(std::equal(a.data, a.data + a.length, b.data));
    EXPECT_TRUE(sameCell(again.song->patterns[2].cells[1], CellDescription{97, 0, 0, 0, 0}));
    freeSong(again.song);
    freeSong(whole.song);
}

}  // namespace
}  // namespace gf
