#include "tools/pack/module_fit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

#include "packer/xm_reader.h"
#include "song/loader.h"
#include "song/module_check.h"
#include "tools/fixtures/xm_fixture.h"
#include "tools/pack/module_size.h"
#include "tools/pack/sample_rate_change.h"
#include "tools/pack/song_usage.h"

namespace gf {
namespace {

using packer::XmModule;
using packer::XmSample;

XmModule throughFile(const XmModule& m) {
    const std::vector<uint8_t> file = test::writeXm(m);
    packer::XmReadResult r = packer::readXm(file.data(), file.size());
    EXPECT_EQ(r.error, "");
    return r.module;
}

struct Rendered {
    std::vector<int16_t> frames;
    tools::SongUsage usage;
};

// One pass of a packed module, and how it played its samples.
Rendered renderPass(const std::vector<uint8_t>& image, int64_t frames = -1) {
    Rendered r;
    LoadResult loaded = loadSongChecked(image.data(), image.size());
    EXPECT_NE(loaded.song, nullptr) << loaded.error;
    if (loaded.song == nullptr) return r;
    r.usage = tools::measureSongUsage(*loaded.song, int64_t{600} * 44100);
    r.frames = tools::renderSongFrames(*loaded.song, frames < 0 ? r.usage.passFrames : frames);
    freeSong(loaded.song);
    return r;
}

double snrDb(const std::vector<int16_t>& reference, const std::vector<int16_t>& other) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < reference.size(); ++i) {
        const double d = double(reference[i]) - other[i];
        signal += double(reference[i]) * reference[i];
        noise += d * d;
    }
    return 10 * std::log10(signal / noise);
}

TEST(FitXm, EveryBudgetIsMetAndTheSongSoundsNoWorseForMore) {
    const XmModule xm = throughFile(test::smallXm());
    const tools::FitResult probe = tools::fitXm(xm, {}, 1u << 20);
    ASSERT_EQ(probe.packed.error, "");
    ASSERT_LT(probe.smallestBytes, probe.largestBytes);
    double previous = -1e9;
    const uint64_t span = probe.largestBytes - probe.smallestBytes;
    for (uint64_t budget : {probe.smallestBytes, probe.smallestBytes + span / 8, probe.smallestBytes + span / 4,
                            probe.smallestBytes + span / 2, probe.smallestBytes + 3 * span / 4, probe.largestBytes,
                            probe.largestBytes + 1000}) {
        SCOPED_TRACE(budget);
        const tools::FitResult fit = tools::fitXm(xm, {}, budget);
        ASSERT_EQ(fit.packed.error, "");
        EXPECT_EQ(checkModule(fit.packed.image.data(), fit.packed.image.size()), "");
        EXPECT_EQ(fit.moduleBytes, tools::moduleBytesInPlayer(fit.packed.image));
        EXPECT_LE(fit.moduleBytes, budget);
        EXPECT_GE(fit.songSnrDb, previous);
        previous = fit.songSnrDb;
    }
    // With room for every sample at its best the song is close to the XM's own.
    EXPECT_GT(previous, 40.0);
}

TEST(FitXm, RefusesABudgetNoChoiceMeetsAndNamesTheSmallest) {
    const XmModule xm = throughFile(test::smallXm());
    const tools::FitResult probe = tools::fitXm(xm, {}, 1u << 20);
    ASSERT_EQ(probe.packed.error, "");
    const tools::FitResult fit = tools::fitXm(xm, {}, probe.smallestBytes - 1);
    EXPECT_TRUE(fit.packed.image.empty());
    EXPECT_NE(fit.packed.error.find("smallest module is " + std::to_string(probe.smallestBytes) + " bytes"),
              std::string::npos)
        << fit.packed.error;
}

// One channel playing a slow sine sample at four notes, one of them slid; `sample` replaces it.
XmModule sineSong(const XmSample* sample = nullptr) {
    XmModule m;
    m.channelCount = 1;
    m.speed = 6;
    m.bpm = 125;
    m.orders = {0};
    packer::XmPattern p;
    p.rows = 16;
    p.cells.resize(16);
    p.cells[0] = {49, 1, 0, 0, 0};
    p.cells[4] = {56, 1, 0, 0, 0};
    p.cells[8] = {44, 1, 0, 0x01, 0x04};  // portamento up
    p.cells[12] = {61, 1, 0, 0, 0};
    m.patterns = {p};
    packer::XmInstrument inst;
    XmSample s;
    s.sixteenBit = true;
    for (int i = 0; i < 9000; ++i)
        s.frames.push_back(static_cast<int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * i / 160.0))));
    inst.samples = {sample ? *sample : s};
    m.instruments = {inst};
    return m;
}

struct RateCase {
    const char* name;
    uint8_t type;
    uint32_t loopStart, loopLength;
    uint32_t divisor;
};

class RateChange : public testing::TestWithParam<RateCase> {};

// The sample at a half or a quarter of its rate sounds at the pitch it had: every voice plays it
// at 1/divisor of the frequency, its loops take as long, and the song sounds as before but for
// what the filter takes away (nothing, for a sine this far below the new Nyquist frequency).
TEST_P(RateChange, KeepsEveryPitchAndLoopTime) {
    const RateCase& c = GetParam();
    XmSample original = sineSong().instruments[0].samples[0];
    original.type = c.type;
    original.loopStart = c.loopStart;
    original.loopLength = c.loopLength;
    ASSERT_TRUE(tools::rateChangeKeepsLoop(original, c.divisor));
    const XmSample changed = tools::changeSampleRate(original, c.divisor, original.frames.size());
    const int halvings = std::countr_zero(c.divisor);
    EXPECT_EQ(changed.relativeNote, original.relativeNote - 12 * halvings);
    if (c.type != 0) {
        // The loop lasts a whole number of the original's turns.
        EXPECT_EQ(uint64_t{changed.loopLength} * c.divisor % c.loopLength, 0u);
        EXPECT_GE(uint64_t{changed.loopStart} * c.divisor, c.loopStart);
        EXPECT_LT(uint64_t{changed.loopStart} * c.divisor, uint64_t{c.loopStart} + c.divisor);
        // A ping-pong loop that does not divide turns there and back as a forward loop.
        const bool divides = c.loopStart % c.divisor == 0 && c.loopLength % c.divisor == 0;
        EXPECT_EQ(changed.type & 3, c.type == 2 && !divides ? 1 : c.type);
    } else {
        EXPECT_EQ(changed.frames.size(), (original.frames.size() + c.divisor - 1) / c.divisor);
    }
    const packer::PackResult full = packer::packXm(throughFile(sineSong(&original)), {});
    const packer::PackResult reduced = packer::packXm(throughFile(sineSong(&changed)), {});
    ASSERT_EQ(full.error, "");
    ASSERT_EQ(reduced.error, "");
    const Rendered a = renderPass(full.image);
    const Rendered b = renderPass(reduced.image, a.usage.passFrames);
    const tools::SampleUsage& ua = a.usage.samples[0][0];
    const tools::SampleUsage& ub = b.usage.samples[0][0];
    EXPECT_NEAR(double(ub.lowestFrequency) * c.divisor, ua.lowestFrequency, c.divisor);
    EXPECT_EQ(ub.lowestPeriod, ua.lowestPeriod + 768 * halvings);
    EXPECT_GT(snrDb(a.frames, b.frames), 30.0);
}

INSTANTIATE_TEST_SUITE_P(FitXm, RateChange,
                         testing::Values(RateCase{"NoLoopHalf", 0, 0, 0, 2}, RateCase{"NoLoopQuarter", 0, 0, 0, 4},
                                         RateCase{"ForwardLoopHalf", 1, 1000, 4000, 2},
                                         RateCase{"OddForwardLoopQuarter", 1, 1001, 3999, 4},
                                         RateCase{"PingPongHalf", 2, 1000, 4000, 2},
                                         RateCase{"NoLoopEighth", 0, 0, 0, 8},
                                         RateCase{"OddForwardLoopEighth", 1, 1001, 3999, 8},
                                         RateCase{"PingPongEighth", 2, 1000, 4000, 8},
                                         RateCase{"OddPingPongHalfUnrolled", 2, 1001, 3999, 2},
                                         RateCase{"OddPingPongQuarterUnrolled", 2, 1003, 3998, 4},
                                         RateCase{"OddPingPongEighthUnrolled", 2, 1003, 3998, 8}),
                         [](const testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// smallXm, where a key-off drops the high note at once (so its sample is never heard), and the
// same with that sample long and cut after two ticks.
XmModule longSawSong() {
    XmModule m = test::smallXm();
    m.patterns[0].cells[15].effect = 0x0E;
    m.patterns[0].cells[15].param = 0xC2;
    XmSample& saw = m.instruments[1].samples[1];
    while (saw.frames.size() < 30000) saw.frames.push_back(saw.frames[saw.frames.size() % 300]);
    return m;
}

// A sine of `frames` frames, looping over all of them or none.
XmSample sine(uint32_t frames, bool loops) {
    XmSample s;
    s.sixteenBit = true;
    for (uint32_t i = 0; i < frames; ++i)
        s.frames.push_back(static_cast<int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * i / 90.0))));
    if (loops) {
        s.type = 1;
        s.loopLength = frames;
    }
    return s;
}

// One channel, `patterns` patterns of `rows` empty rows, one instrument per sample.
XmModule emptySong(size_t patterns, int rows, uint8_t speed, uint8_t bpm, std::vector<uint8_t> orders,
                   uint8_t restart, const std::vector<XmSample>& samples) {
    XmModule m;
    m.channelCount = 1;
    m.speed = speed;
    m.bpm = bpm;
    m.songLength = static_cast<uint16_t>(orders.size());
    m.restartPosition = restart;
    m.orders = std::move(orders);
    for (size_t p = 0; p < patterns; ++p) {
        packer::XmPattern pattern;
        pattern.rows = rows;
        pattern.cells.resize(static_cast<size_t>(rows));
        m.patterns.push_back(pattern);
    }
    for (const XmSample& s : samples) {
        packer::XmInstrument inst;
        inst.samples = {s};
        m.instruments.push_back(inst);
    }
    return m;
}

// Orders 0, 1, 2, restart at 1. Order 0 breaks to row 4 of order 1, order 2 jumps back to order
// 1 at its row 8; on the second lap row 1 of order 1 breaks to row 16 of order 2, where
// instrument 2 plays: a row the first lap never reaches.
XmModule secondLapSong() {
    XmModule m = emptySong(3, 32, 3, 125, {0, 1, 2}, 1, {sine(4000, true), sine(4000, true)});
    m.patterns[0].cells[0] = {49, 1, 0, 0x0D, 0x04};
    m.patterns[1].cells[1] = {0, 0, 0, 0x0D, 0x16};
    m.patterns[1].cells[4] = {49, 1, 0, 0, 0};
    m.patterns[2].cells[8] = {0, 0, 0, 0x0B, 0x01};
    m.patterns[2].cells[20] = {49, 2, 0, 0, 0};
    return m;
}

// One pattern of 256 rows at speed 31 and 32 BPM (2.4 s a row): instrument 2 first plays on the
// last row, 618 s in.
XmModule lateSampleSong() {
    XmModule m = emptySong(1, 256, 31, 32, {0}, 0, {sine(4000, true), sine(4000, true)});
    m.patterns[0].cells[0] = {49, 1, 0, 0, 0};
    m.patterns[0].cells[255] = {49, 2, 0, 0, 0};
    return m;
}

// A one-shot sample of 60,000 frames struck on the last row: the first lap hears 1,005 of its
// frames, every later lap the rest (the song lasts longer than the sample plays).
XmModule ringingSong() {
    XmModule m = emptySong(1, 64, 6, 125, {0}, 0, {sine(60000, false)});
    m.patterns[0].cells[63] = {49, 1, 0, 0, 0};
    return m;
}

const tools::FitChoice* choiceOf(const tools::FitResult& fit, int instrument) {
    for (const tools::FitChoice& c : fit.choices)
        if (c.instrument == instrument) return &c;
    return nullptr;
}

// A one-shot staircase: every 256 frames (one offset step) a level of its own, so that a note
// started at the wrong offset is heard at the wrong level.
XmSample staircase(uint32_t steps) {
    XmSample s;
    s.sixteenBit = true;
    for (uint32_t k = 0; k < steps; ++k) s.frames.insert(s.frames.end(), 256, static_cast<int16_t>(1000 * (k + 1) - 15000));
    return s;
}

struct OffsetCase {
    const char* name;
    std::vector<packer::CellDescription> rows;  // one a row, 8 rows apart
    uint32_t divisor[2];                        // of instruments 1 and 2
    bool shifted;                               // an offset of the reduced rate lands elsewhere
    int8_t relativeNote2 = 0;                   // of instrument 2; -120 leaves it no room to go down
};

class OffsetsFollowTheRate : public testing::TestWithParam<OffsetCase> {};

// Stored at half the rate, offsets reached by one sample only are rewritten to land where they
// did (an odd one as near as it can, with that shift counted in the error); a memory that two
// samples reach keeps both at their rate.
TEST_P(OffsetsFollowTheRate, EveryOffsetLandsWhereItDid) {
    const OffsetCase& c = GetParam();
    XmSample second = staircase(30);
    second.relativeNote = c.relativeNote2;
    XmModule xm = emptySong(1, 64, 3, 125, {0}, 0, {staircase(30), second});
    for (size_t i = 0; i < c.rows.size(); ++i) xm.patterns[0].cells[i * 8] = c.rows[i];
    tools::FitRestriction half;
    half.codecs = {Codec::alaw};
    half.divisor = 2;
    half.gainZeroOnly = true;
    const tools::FitResult fit = tools::fitXm(throughFile(xm), {}, 1u << 20, half);
    ASSERT_EQ(fit.packed.error, "");
    for (int instrument : {1, 2}) {
        const tools::FitChoice* choice = choiceOf(fit, instrument);
        if (c.divisor[instrument - 1] == 0) continue;
        ASSERT_NE(choice, nullptr);
        EXPECT_EQ(choice->divisor, c.divisor[instrument - 1]) << instrument << " " << choice->rateLock;
    }
    // The render of the fitted module against the XM's: a note at the wrong step is off by a
    // level or more for a whole step.
    if (c.shifted) {
        EXPECT_LT(fit.songSnrDb, 25.0);
        EXPECT_NEAR(fit.estimatedSnrDb, fit.songSnrDb, 3.0);
    } else {
        EXPECT_GT(fit.songSnrDb, 30.0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    FitXm, OffsetsFollowTheRate,
    testing::Values(
        OffsetCase{"EvenAndRemembered", {{49, 1, 0, 0x09, 0x10}, {49, 1, 0, 0x09, 0x04}, {49, 1, 0, 0x09, 0}, {49, 1, 0, 0, 0}}, {2, 0}, false},
        OffsetCase{"ZeroBeforeAnySet", {{49, 1, 0, 0x09, 0}, {49, 1, 0, 0x09, 0x0A}, {49, 1, 0, 0x09, 0}}, {2, 0}, false},
        OffsetCase{"RememberedAcrossInstruments", {{49, 1, 0, 0x09, 0x10}, {49, 2, 0, 0x09, 0}}, {1, 1}, false},
        OffsetCase{"SeparateMemories", {{49, 1, 0, 0x09, 0x10}, {49, 1, 0, 0, 0}, {49, 2, 0, 0x09, 0x06}, {49, 2, 0, 0x09, 0}}, {2, 2}, false},
        // The first 900 finds no memory on the first lap and instrument 1's on every later one.
        OffsetCase{"RememberedAcrossLaps", {{0, 0, 0, 0, 0}, {49, 2, 0, 0x09, 0}, {49, 1, 0, 0x09, 0x10}}, {1, 1}, false, -120},
        OffsetCase{"OddNearest", {{49, 1, 0, 0x09, 0x11}, {49, 1, 0, 0x09, 0}}, {2, 0}, true}),
    [](const testing::TestParamInfo<OffsetCase>& info) { return std::string(info.param.name); });

struct TailCase {
    const char* name;
    int16_t tailAmplitude;  // of the sine after the first 4,000 frames
    bool loops;
    bool cut;
};

class TailCut : public testing::TestWithParam<TailCase> {};

// A one-shot sample whose tail is heard below the codec's own error ends before it, and the
// error of what is cut counts: the estimate still tells the render. A tail above that error, or
// a loop, is kept.
TEST_P(TailCut, EndsWhereTheCodecNoiseCoversTheRest) {
    const TailCase& c = GetParam();
    XmSample s = sine(24000, c.loops);
    for (size_t n = 4000; n < s.frames.size(); ++n)
        s.frames[n] = static_cast<int16_t>(std::lround(c.tailAmplitude * std::sin(2 * std::numbers::pi * n / 90.0)));
    XmModule xm = emptySong(1, 64, 6, 125, {0}, 0, {s});
    xm.patterns[0].cells[0] = {49, 1, 0, 0, 0};
    tools::FitRestriction gsm;
    gsm.codecs = {Codec::gsm610};
    gsm.divisor = 1;
    gsm.gainZeroOnly = true;
    const XmModule read = throughFile(xm);
    const tools::FitResult probe = tools::fitXm(read, {}, 1u << 20, gsm);
    ASSERT_EQ(probe.packed.error, "");
    const tools::FitResult fit = tools::fitXm(read, {}, probe.smallestBytes, gsm);
    ASSERT_EQ(fit.packed.error, "");
    ASSERT_EQ(fit.choices.size(), 1u);
    if (c.cut) {
        EXPECT_GE(fit.choices[0].keptFrames, 4000u);
        EXPECT_LT(fit.choices[0].keptFrames, 4000u + 2 * 256);
    } else {
        EXPECT_EQ(fit.choices[0].keptFrames, 24000u);
    }
    EXPECT_NEAR(fit.estimatedSnrDb, fit.songSnrDb, 2.0);
}

INSTANTIATE_TEST_SUITE_P(FitXm, TailCut,
                         testing::Values(TailCase{"QuietTailCut", 20, false, true},
                                         TailCase{"LoudTailKept", 6000, false, false},
                                         TailCase{"LoopNeverCut", 20, true, false}),
                         [](const testing::TestParamInfo<TailCase>& info) { return std::string(info.param.name); });

// Every lap of the song counts, not only the first: a sample first heard on the second lap, or
// after ten minutes, is kept, and a note ringing across the loop point keeps its whole reach.
TEST(FitXm, KeepsWhatLaterLapsPlay) {
    const XmModule lap = throughFile(secondLapSong());
    const tools::FitResult fit = tools::fitXm(lap, {}, 1u << 20);
    ASSERT_EQ(fit.packed.error, "");
    ASSERT_NE(choiceOf(fit, 2), nullptr);
    EXPECT_FALSE(choiceOf(fit, 2)->dropped);
    // The fitted song sounds like the XM over both laps, instrument 2 included.
    const packer::PackResult whole = packer::packXm(lap, {});
    ASSERT_EQ(whole.error, "");
    const int64_t twoLaps = 200000;
    const Rendered a = renderPass(whole.image, twoLaps);
    const Rendered b = renderPass(fit.packed.image, twoLaps);
    EXPECT_GT(snrDb(a.frames, b.frames), 20.0);

    const tools::FitResult late = tools::fitXm(throughFile(lateSampleSong()), {}, 1u << 20);
    ASSERT_EQ(late.packed.error, "");
    ASSERT_NE(choiceOf(late, 2), nullptr);
    EXPECT_FALSE(choiceOf(late, 2)->dropped);

    const tools::FitResult ringing = tools::fitXm(throughFile(ringingSong()), {}, 1u << 20);
    ASSERT_EQ(ringing.packed.error, "");
    ASSERT_EQ(ringing.choices.size(), 1u);
    EXPECT_EQ(ringing.choices[0].keptFrames, 60000u);
}

// A song followed to the bound without repeating: nothing says how far a note still sounding
// would go, so its whole sample counts as reached.
TEST(SongUsage, AtTheBoundANoteStillSoundingReachesItsWholeSample) {
    const packer::PackResult packed = packer::packXm(throughFile(ringingSong()), {});
    ASSERT_EQ(packed.error, "");
    LoadResult loaded = loadSongChecked(packed.image.data(), packed.image.size());
    ASSERT_NE(loaded.song, nullptr);
    // 64 rows of 5,292 frames; the note starts at row 63 and the bound falls in that row.
    const tools::SongUsage bounded = tools::measureSongUsage(*loaded.song, 63 * 5292 + 3000);
    const tools::SongUsage whole = tools::measureSongUsage(*loaded.song, int64_t{600} * 44100);
    freeSong(loaded.song);
    EXPECT_FALSE(bounded.repeats);
    EXPECT_EQ(bounded.samples[0][0].reach, 60000u);
    EXPECT_TRUE(whole.repeats);
    EXPECT_EQ(whole.passFrames, 64 * 5292);
    EXPECT_GE(whole.samples[0][0].reach, 60000u);
}

// A long song far over the budget is refused from its samples at their fewest bytes, without
// every option tried; a budget that module meets is fitted in full.
TEST(FitXm, RefusesALongSongFarOverTheBudgetFromItsFewestBytes) {
    XmSample noise;
    noise.sixteenBit = true;
    uint32_t seed = 1;
    for (int i = 0; i < 2200000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        noise.frames.push_back(static_cast<int16_t>(static_cast<int32_t>(seed >> 16) - 32768));
    }
    noise.type = 1;
    noise.loopLength = static_cast<uint32_t>(noise.frames.size());
    XmModule xm = emptySong(1, 16, 6, 125, {0}, 0, {noise});
    xm.patterns[0].cells[0] = {49, 1, 0, 0, 0};
    const tools::FitResult fit = tools::fitXm(xm, {}, 32768);
    EXPECT_NE(fit.packed.error.find("no choice fits in 32768 bytes: with every sample at its fewest bytes the module "
                                    "takes "),
              std::string::npos)
        << fit.packed.error;
    EXPECT_TRUE(fit.choices.empty());
}

// Six orders of ten minutes each: the song does not come back to a row's state within the hour
// it is followed, so instrument 2, never played by then, may still be played later: it is kept
// whole instead of dropped.
TEST(FitXm, KeepsWhatASongNotRepeatedWithinTheBoundHasNotPlayed) {
    XmModule m = lateSampleSong();
    m.patterns[0].cells[255] = {};
    m.orders = {0, 0, 0, 0, 0, 0};
    m.songLength = 6;
    const tools::FitResult fit = tools::fitXm(throughFile(m), {}, 1u << 20);
    ASSERT_EQ(fit.packed.error, "");
    const tools::FitChoice* unheard = choiceOf(fit, 2);
    ASSERT_NE(unheard, nullptr);
    EXPECT_FALSE(unheard->dropped);
    EXPECT_EQ(unheard->rateLock, "not heard within an hour");
    EXPECT_EQ(unheard->divisor, 1u);
    EXPECT_EQ(unheard->keptFrames, 4000u);
}

class Trimming : public testing::TestWithParam<bool> {};

TEST_P(Trimming, NeverChangesWhatTheSongPlays) {
    const XmModule xm = throughFile(GetParam() ? longSawSong() : test::smallXm());
    // A-law codes frame by frame, so the kept frames decode as they did before the cut.
    tools::FitRestriction alawOnly;
    alawOnly.codecs = {Codec::alaw};
    alawOnly.divisor = 1;
    alawOnly.gainZeroOnly = true;
    const tools::FitResult fit = tools::fitXm(xm, {}, 1u << 20, alawOnly);
    ASSERT_EQ(fit.packed.error, "");
    const packer::PackResult whole = packer::packXm(xm, {});
    ASSERT_EQ(whole.error, "");
    EXPECT_LT(fit.packed.image.size(), whole.image.size());
    ASSERT_EQ(fit.choices.size(), 3u);
    EXPECT_EQ(fit.choices[0].keptFrames, 500u);  // a forward loop ends at frame 500
    EXPECT_EQ(fit.choices[1].keptFrames, 700u);  // a ping-pong loop at 700
    if (GetParam()) {
        EXPECT_FALSE(fit.choices[2].dropped);
        EXPECT_GT(fit.choices[2].keptFrames, 0u);
        EXPECT_LT(fit.choices[2].keptFrames, 5000u);  // heard for two ticks of 30000 frames
    } else {
        EXPECT_TRUE(fit.choices[2].dropped);
    }
    const Rendered a = renderPass(whole.image);
    const Rendered b = renderPass(fit.packed.image, a.usage.passFrames);
    ASSERT_EQ(a.frames.size(), b.frames.size());
    EXPECT_TRUE(a.frames == b.frames);
}

INSTANTIATE_TEST_SUITE_P(FitXm, Trimming, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "LongOneShotCut" : "SilentSampleDropped");
});

}  // namespace
}  // namespace gf
