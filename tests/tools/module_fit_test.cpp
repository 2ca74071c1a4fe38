#include "tools/pack/module_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "song/loader.h"
#include "song/module_check.h"
#include "tools/fixtures/xm_fixture.h"
#include "tools/pack/module_size.h"
#include "tools/pack/sample_rate_change.h"
#include "tools/pack/song_usage.h"
#include "tools/pack/xm_reader.h"

namespace gf {
namespace {

using tools::XmModule;
using tools::XmSample;

XmModule throughFile(const XmModule& m) {
    const std::vector<uint8_t> file = test::writeXm(m);
    tools::XmReadResult r = tools::readXm(file.data(), file.size());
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
    tools::XmPattern p;
    p.rows = 16;
    p.cells.resize(16);
    p.cells[0] = {49, 1, 0, 0, 0};
    p.cells[4] = {56, 1, 0, 0, 0};
    p.cells[8] = {44, 1, 0, 0x01, 0x04};  // portamento up
    p.cells[12] = {61, 1, 0, 0, 0};
    m.patterns = {p};
    tools::XmInstrument inst;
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
    EXPECT_EQ(changed.relativeNote, original.relativeNote - (c.divisor == 2 ? 12 : 24));
    if (c.type != 0) {
        // The loop lasts a whole number of the original's turns.
        EXPECT_EQ(uint64_t{changed.loopLength} * c.divisor % c.loopLength, 0u);
        EXPECT_GE(uint64_t{changed.loopStart} * c.divisor, c.loopStart);
        EXPECT_LT(uint64_t{changed.loopStart} * c.divisor, uint64_t{c.loopStart} + c.divisor);
    } else {
        EXPECT_EQ(changed.frames.size(), (original.frames.size() + c.divisor - 1) / c.divisor);
    }
    const tools::PackResult full = tools::packXm(throughFile(sineSong(&original)), {});
    const tools::PackResult reduced = tools::packXm(throughFile(sineSong(&changed)), {});
    ASSERT_EQ(full.error, "");
    ASSERT_EQ(reduced.error, "");
    const Rendered a = renderPass(full.image);
    const Rendered b = renderPass(reduced.image, a.usage.passFrames);
    const tools::SampleUsage& ua = a.usage.samples[0][0];
    const tools::SampleUsage& ub = b.usage.samples[0][0];
    EXPECT_NEAR(double(ub.lowestFrequency) * c.divisor, ua.lowestFrequency, c.divisor);
    EXPECT_EQ(ub.lowestPeriod, ua.lowestPeriod + (c.divisor == 2 ? 768 : 1536));
    EXPECT_GT(snrDb(a.frames, b.frames), 30.0);
}

INSTANTIATE_TEST_SUITE_P(FitXm, RateChange,
                         testing::Values(RateCase{"NoLoopHalf", 0, 0, 0, 2}, RateCase{"NoLoopQuarter", 0, 0, 0, 4},
                                         RateCase{"ForwardLoopHalf", 1, 1000, 4000, 2},
                                         RateCase{"OddForwardLoopQuarter", 1, 1001, 3999, 4},
                                         RateCase{"PingPongHalf", 2, 1000, 4000, 2}),
                         [](const testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

TEST(FitXm, SampleOffsetKeepsTheRate) {
    XmModule xm = sineSong();
    xm.patterns[0].cells[4] = {56, 1, 0, 0x09, 0x10};
    const tools::FitResult fit = tools::fitXm(throughFile(xm), {}, 1u << 20);
    ASSERT_EQ(fit.packed.error, "");
    ASSERT_EQ(fit.choices.size(), 1u);
    EXPECT_EQ(fit.choices[0].rateLock, "sample offset");
    const tools::FitResult smallest = tools::fitXm(throughFile(xm), {}, fit.smallestBytes);
    EXPECT_EQ(smallest.choices[0].divisor, 1u);
}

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
    const tools::PackResult whole = tools::packXm(xm, {});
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
