/*
 * Checks how pattern effects change a channel from tick to tick, partly by calling the waveform,
 * vibrato and tremolo functions directly and partly by playing short songs through SongFixture. In
 * the played cases startRows places cells by row and channel, the fixture advances tick by tick,
 * and a lambda reads channel or song state after each traced tick. Cases that need earlier state
 * play a whole row before they start tracing. The expected integers are exact, so they also pin
 * truncation and the order of slide, clamp and phase step.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "replayer/tick_effects.h"
#include "song_fixture.h"

namespace gf {
namespace {

using testing::cell;
using testing::fx;
using testing::kC4;
using testing::kC5;
using testing::PlacedCell;
using testing::plainSample;
using testing::SongFixture;
using testing::startRows;

// One row of channel 0 at the given speed, starting with C-4 of instrument 1 unless the
// cell has a note of its own; returns the value read after each of its ticks.
template <typename Read>
auto traceRow(PatternCell row, int speed, Read read) {
    SongFixture fixture(1, speed);
    // An effect-only row gets a note to work on. The instrument is overwritten too, and the
    // expected values below rest on what this pair gives: period 4608 and volume 48.
    if (row.note == 0) {
        row.note = kC4;
        row.instrument = 1;
    }
    startRows(fixture, {{0, 0, row}});
    return fixture.trace(speed, [&] { return read(fixture.channel(0)); });
}

std::vector<int32_t> periodDeltas(PatternCell row, int speed = 6) {
    return traceRow(row, speed, [](const Channel& c) { return c.periodDelta; });
}

TEST(Waveforms, SineIsTheRoundedDoubleComputation) {
    for (int p = -32; p < 32; ++p) {
        // The negative half repeats the magnitudes of the positive half: phase -16 becomes q = 16,
        // an angle of about 1.5708, whose sine times 256 rounds to 256. The sign is added later,
        // by applyVibrato and applyTremolo.
        const int q = p < 0 ? p + 32 : p;
        const double expected = std::nearbyint(std::fabs(std::sin(2.0 * q * 0.049087375)) * 256.0);
        EXPECT_EQ(sineMagnitude(static_cast<int8_t>(p)), static_cast<int32_t>(expected)) << "phase " << p;
    }
    EXPECT_EQ(sineMagnitude(16), 256);
}

TEST(Waveforms, Ramp) {
    // Rises by 8 a phase from 0 to 248, then falls by 8 from 255: phase -31 is 255 - 8 = 247 and
    // phase -1 is 255 - 31 * 8 = 7.
    const std::pair<int, int> cases[] = {{0, 0}, {1, 8}, {31, 248}, {-32, 255}, {-31, 247}, {-1, 7}};
    for (const auto& [phase, magnitude] : cases)
        EXPECT_EQ(rampMagnitude(static_cast<int8_t>(phase)), magnitude) << "phase " << phase;
}

TEST(ApplyVibrato, SquareAtDepth15) {
    // The low two bits pick the wave: 2 and 3 both give the square, and so does 0xF6, whose low
    // bits are 2. The 116 fits a magnitude of 255: 255 * 15 / 128 truncates to 29, and 29 * 4 =
    // 116.
    for (const uint8_t control : {uint8_t{2}, uint8_t{3}, uint8_t{0xF6}}) {
        for (int p = -32; p < 32; ++p) {
            Channel channel{};
            channel.waveControl = control;
            channel.vibratoDepth = 15;
            channel.vibratoPosition = static_cast<int8_t>(p);
            applyVibrato(channel);
            EXPECT_EQ(channel.periodDelta, p >= 0 ? -116 : 116) << "phase " << p;
            EXPECT_EQ(channel.vibratoPosition, p);  // the phase does not move
            EXPECT_EQ(channel.updateFlags, kPitchBit);
        }
    }
}

TEST(ApplyVibrato, RampAndSineDepths) {
    struct Case {
        uint8_t control;
        int8_t phase;
        uint8_t depth;
        int32_t delta;
    };
    // Truncation comes before the factor of 4, so the deltas are multiples of 4. Sine phase 4 has
    // magnitude 98: 98 * 8 / 128 gives 6, hence 24. Ramp phase 1 at depth 3 gives 24 / 128 = 0.
    // Phases from 0 up make the delta negative, phases below 0 make it positive; control 4 picks
    // the sine just as 0 does.
    const Case cases[] = {
        {0, 16, 15, -120}, {0, -16, 15, 120}, {0, 4, 8, -24}, {0, 8, 8, -44},
        {1, 31, 15, -116}, {1, -32, 15, 116}, {1, 1, 3, 0},   {4, 16, 15, -120},
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.waveControl = c.control;
        channel.vibratoDepth = c.depth;
        channel.vibratoPosition = c.phase;
        applyVibrato(channel);
        EXPECT_EQ(channel.periodDelta, c.delta) << "control " << int(c.control) << " phase " << int(c.phase);
    }
}

TEST(TickEffects, Arpeggio) {
    // The ticks cycle through no offset, high nibble and low nibble at 64 units a semitone: 3 * 64
    // = 192 and 7 * 64 = 448, starting over on tick 3.
    EXPECT_EQ(periodDeltas(fx(0x0, 0x37)), (std::vector<int32_t>{0, 192, 448, 0, 192, 448}));
    EXPECT_EQ(periodDeltas(fx(0x0, 0x00)), (std::vector<int32_t>{0, 0, 0, 0, 0, 0}));
}

TEST(TickEffects, VibratoStartsAtPhaseZero) {
    const auto deltas = traceRow(fx(0x4, 0x48), 6, [](const Channel& c) {
        return std::pair<int, int>{c.periodDelta, c.vibratoPosition};
    });
    // Tick 0 does nothing. Each later tick takes the delta from the current phase and then moves
    // the phase by 4, so tick 1 still reads delta 0 and tick 2 reads -24, the value of phase 4,
    // with the phase already at 8.
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {0, 4}, {-24, 8}, {-44, 12}, {-56, 16}, {-64, 20}};
    EXPECT_EQ(deltas, expected);
}

TEST(TickEffects, VibratoPhaseWrapsInto64Positions) {
    SongFixture fixture(1, 3);
    startRows(fixture, {{0, 0, fx(0x4, 0x00)}}, {.samples = {}});
    // The zero parameter leaves the stored speed alone, so the 15 set here moves the phase on
    // ticks 1 and 2: 28 + 15 = 43 wraps to -21, and 15 more gives -6.
    fixture.channel(0).vibratoPosition = 28;
    fixture.channel(0).vibratoSpeed = 15;
    fixture.ticks(3);
    EXPECT_EQ(fixture.channel(0).vibratoPosition, 28 + 30 - 64);
}

TEST(TickEffects, VolumeColumnVibratoTicksTwiceWithEffect4) {
    // Speed 4 comes from effect 4, yet the phase moves by 8 a tick, because the volume column and
    // the effect column each run one vibrato step.
    const auto phases = traceRow(cell(kC4, 1, 0xB8, 0x4, 0x40), 3, [](const Channel& c) { return int(c.vibratoPosition); });
    EXPECT_EQ(phases, (std::vector<int>{0, 8, 16}));
}

TEST(TickEffects, Portamento) {
    const auto up = traceRow(fx(0x1, 0xFF), 6, [](const Channel& c) { return c.period; });
    // The parameter counts in steps of 4 units, so 0xFF moves 1020 on each tick after the first.
    // The last step up would reach 528 - 1020 = -492 and stops at the lower limit of 56.
    EXPECT_EQ(up, (std::vector<int32_t>{4608, 3588, 2568, 1548, 528, 56}));
    const auto down = traceRow(fx(0x2, 0xFF), 6, [](const Channel& c) { return c.period; });
    EXPECT_EQ(down, (std::vector<int32_t>{4608, 5628, 6648, 7668, 8688, 9708}));
}

// One slide from period 4608 and the period expected after each tick of the second row. Notes lie
// 64 units apart and a higher note has a lower period: note 44 is five below C-4, so its target is
// 4608 + 5 * 64 = 4928.
struct TonePortaCase {
    uint8_t target;  // cell note of the tone-portamento row, after C-4
    uint8_t param;
    std::vector<int32_t> periods;
};

TEST(TickEffects, TonePortamentoStopsAtItsTarget) {
    const TonePortaCase cases[] = {
        // 320 units away at 68 a tick: the last step is cut short on tick 5.
        {44, 0x11, {4608, 4676, 4744, 4812, 4880, 4928}},
        {54, 0x11, {4608, 4540, 4472, 4404, 4336, 4288}},
        {49, 0x11, {4608, 4608, 4608, 4608, 4608, 4608}},
    };
    for (const TonePortaCase& c : cases) {
        SongFixture fixture(1, 6);
        startRows(fixture, {{0, 0, cell(kC4, 1, 0, 0, 0)}, {1, 0, cell(c.target, 0, 0, 0x3, c.param)}});
        // Plays the C-4 row out, so the trace starts on tick 0 of the slide row, where the period
        // does not move yet.
        fixture.ticks(6);
        const auto periods = fixture.trace(6, [&] { return fixture.channel(0).period; });
        EXPECT_EQ(periods, c.periods) << "note " << int(c.target);
        // Checked after the last tick, when the target has been reached; the pitch bit is expected
        // even for note 49, where the period never moved.
        EXPECT_NE(fixture.channel(0).updateFlags & kPitchBit, 0);
    }
}

TEST(TickEffects, VolumeColumnTonePortamentoSlidesOnLaterTicks) {
    SongFixture fixture(1, 3);
    startRows(fixture, {
        {0, 0, cell(kC4, 1, 0, 0, 0)},
        {1, 0, cell(kC5, 0, 0xF1, 0x2, 0x40)},  // 2xx moves the period away first
    });
    // Tick 0 of the second row already reads 3840: with 2xx in the effect column the C-5 takes
    // effect at once, and the same period is what the volume column then slides toward.
    fixture.ticks(3);
    const auto periods = fixture.trace(3, [&] { return fixture.channel(0).period; });
    // Each later tick the volume column slides 64 toward 3840 first (nothing to do on tick 1),
    // then 2xx moves the period 256 away.
    EXPECT_EQ(periods, (std::vector<int32_t>{3840, 3840 + 256, 3840 + 256 - 64 + 256}));
}

TEST(TickEffects, Tremolo) {
    // Volume column 0x30 sets volume 32, so the peak delta of 32 just reaches 64 and nothing is
    // clipped. Depth scales by 1/64 here, without the vibrato's factor of 4: 98 * 8 / 64 = 12 and
    // 181 * 8 / 64 = 22, both truncated.
    const auto deltas = traceRow(cell(kC4, 1, 0x30, 0x7, 0x48), 6, [](const Channel& c) {
        return std::pair<int, int>{c.volumeDelta, c.tremoloPosition};
    });
    const std::vector<std::pair<int, int>> expected = {{0, 0}, {0, 4}, {12, 8}, {22, 12}, {29, 16}, {32, 20}};
    EXPECT_EQ(deltas, expected);
}

TEST(ApplyTremolo, KeepsTheSumWithin0To64) {
    struct Case {
        uint8_t control;
        int8_t phase;
        int32_t volume;
        int32_t delta;
    };
    // The delta itself is cut so that volume plus delta stays in range: sine at depth 15 gives 256
    // * 15 / 64 = 60, but from volume 60 just 4 remain. The ramp at phase -32 is not cut: 255 * 15
    // / 64 = 59. Bits 4 and 5 of the control pick the wave, and the sign is the reverse of
    // vibrato's.
    const Case cases[] = {
        {0x00, 16, 60, 4},  {0x00, -16, 60, -60}, {0x00, -16, 20, -20}, {0x00, 16, 0, 60},
        {0x20, 0, 10, 54},  {0x20, -1, 10, -10},  {0x10, -32, 64, -59}, {0x30, 16, 32, 32},
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.waveControl = c.control;
        channel.tremoloDepth = 15;
        channel.tremoloPosition = c.phase;
        channel.volume = c.volume;
        applyTremolo(channel);
        EXPECT_EQ(channel.volumeDelta, c.delta) << "control " << int(c.control) << " phase " << int(c.phase);
        EXPECT_EQ(channel.updateFlags, kVolumeBit);
    }
}

TEST(TickEffects, TremorRunsAcrossRows) {
    SongFixture fixture(1, 5);
    // Parameter 0x21 means 2 + 1 ticks on and 1 + 1 ticks off. While off, the delta is -48 and
    // cancels the volume of 48. The zero parameter on the third row goes on with the times given
    // before.
    startRows(fixture, {{0, 0, cell(kC4, 1, 0, 29, 0x21)}, {1, 0, fx(29, 0x21)}, {2, 0, fx(29, 0x00)}});
    const auto deltas = fixture.trace(15, [&] { return fixture.channel(0).volumeDelta; });
    EXPECT_EQ(deltas, (std::vector<int32_t>{0, 0, 0, -48, -48, 0, 0, 0, -48, -48, 0, 0, 0, -48, -48}));
}

TEST(TickEffects, TremorWithoutTimesIsSilent) {
    // No earlier times exist in this fresh song, and the silence starts on tick 0 rather than on
    // the first later tick.
    const auto deltas = traceRow(fx(29, 0x00), 3, [](const Channel& c) { return c.volumeDelta; });
    EXPECT_EQ(deltas, (std::vector<int32_t>{-48, -48, -48}));
}

TEST(TickEffects, NoteCut) {
    // The cut falls on the tick named by the low nibble. Parameter 0 does not cut on tick 0, and 9
    // lies past the last tick of a six-tick row, so both leave the volume at 48.
    const auto cut = traceRow(fx(0xE, 0xC3), 6, [](const Channel& c) { return c.volume; });
    EXPECT_EQ(cut, (std::vector<int32_t>{48, 48, 48, 0, 0, 0}));
    const auto never = traceRow(fx(0xE, 0xC0), 6, [](const Channel& c) { return c.volume; });
    EXPECT_EQ(never, (std::vector<int32_t>{48, 48, 48, 48, 48, 48}));
    const auto late = traceRow(fx(0xE, 0xC9), 6, [](const Channel& c) { return c.volume; });
    EXPECT_EQ(late, (std::vector<int32_t>{48, 48, 48, 48, 48, 48}));
}

// Reads the trigger bit after each tick of the second row. The bit must not linger from one tick
// to the next, or one retrigger would read as several.
std::vector<bool> triggers(PatternCell row, int speed) {
    // The row after a C-4 row, so that tick 0 is no note of its own.
    SongFixture fixture(2, speed);
    startRows(fixture, {{0, 0, cell(kC4, 1, 0, 0, 0)}, {1, 0, row}});
    fixture.ticks(speed);
    return fixture.trace(speed, [&] { return (fixture.channel(0).updateFlags & kTriggerBit) != 0; });
}

TEST(TickEffects, Retrigger) {
    // E9x fires on ticks that are multiples of x, leaving out tick 0, and x = 0 never fires.
    // Effect 27 takes its interval from the low nibble in the same way: 0x02 fires on ticks 2 and
    // 4.
    EXPECT_EQ(triggers(fx(0xE, 0x93), 6), (std::vector<bool>{false, false, false, true, false, false}));
    EXPECT_EQ(triggers(fx(0xE, 0x91), 6), (std::vector<bool>{false, true, true, true, true, true}));
    EXPECT_EQ(triggers(fx(0xE, 0x90), 6), (std::vector<bool>(6, false)));
    EXPECT_EQ(triggers(fx(27, 0x83), 6), (std::vector<bool>{false, false, false, true, false, false}));
    EXPECT_EQ(triggers(fx(27, 0x02), 6), (std::vector<bool>{false, false, true, false, true, false}));
}

TEST(TickEffects, RetriggerCountsThroughAPatternDelay) {
    // EE1 on one channel, E93 on the other at speed 3: ticks 0..5, a retrigger on tick 3 only.
    SongFixture fixture(2, 3);
    // At speed 3 an interval of 3 is out of reach in a plain row, whose ticks are 0 to 2. It fires
    // here because the tick count runs on through the repeat instead of starting again at 0; the
    // row then ends after six ticks.
    Song& song = startRows(fixture, {{0, 1, cell(kC4, 1, 0, 0, 0)}, {1, 0, fx(0xE, 0xE1)}, {1, 1, fx(0xE, 0x93)}});
    fixture.ticks(3);
    const auto fired = fixture.trace(6, [&] { return (fixture.channel(1).updateFlags & kTriggerBit) != 0; });
    EXPECT_EQ(fired, (std::vector<bool>{false, false, false, true, false, false}));
    EXPECT_EQ(song.row, 1);
    fixture.tick();
    EXPECT_EQ(song.row, 2);
}

TEST(TickEffects, MultiRetriggerVolumeTable) {
    // From volume 32, action x with interval 1, after tick 1.
    const int32_t expected[16] = {32, 31, 30, 28, 24, 16, 21, 16, 32, 33, 34, 36, 40, 48, 48, 64};
    // The entries fit these actions: 1 to 5 subtract 1, 2, 4, 8 and 16, and 9 to 13 add the same
    // amounts; 6 takes two thirds (64 / 3 truncates to 21), 7 a half, 14 three halves and 15 the
    // double.
    for (int action = 0; action < 16; ++action) {
        const auto states = traceRow(cell(kC4, 1, 0x30, 27, static_cast<uint8_t>(action << 4 | 1)), 2,
                                     [](const Channel& c) { return std::pair<int, int>{c.volume, c.updateFlags}; });
        EXPECT_EQ(states[1].first, expected[action]) << "action " << action;
        // Action 8 keeps the volume at 32 but still raises the volume bit; action 0 does not.
        EXPECT_EQ((states[1].second & kVolumeBit) != 0, action != 0) << "action " << action;
        EXPECT_NE(states[1].second & kTriggerBit, 0) << "action " << action;
    }
}

TEST(TickEffects, MultiRetriggerClampsOnlyWithAnAction) {
    for (const auto& [param, volume] : {std::pair<uint8_t, int32_t>{0x83, 64}, {0x03, 128}, {0xF3, 64}}) {
        SongFixture fixture(1, 6);
        // Effect C stores 128 unclamped. Nine ticks are the first row plus ticks 0 to 2 of the
        // second, so the tenth is the retrigger on tick 3. Action 8 changes nothing but still
        // clamps to 64, action 0 leaves 128, and action 15 doubles to 256 before the clamp.
        startRows(fixture, {{0, 0, cell(kC4, 1, 0, 0xC, 0x80)}, {1, 0, fx(27, param)}});
        fixture.ticks(9);
        EXPECT_EQ(fixture.channel(0).volume, 128) << "param " << int(param);
        fixture.tick();
        EXPECT_EQ(fixture.channel(0).volume, volume) << "param " << int(param);
    }
}

TEST(TickEffects, GlobalVolumeSlideOnTwoChannels) {
    SongFixture fixture(3, 4);
    // The slide acts on the song, so two channels with 0x10 add 2 a tick on row 0. On row 1
    // channel 1 has no earlier slide of its own, yet its zero parameter repeats 0x10: the
    // remembered value is shared by the channels. The low nibble slides down, 8 a tick on row 2.
    const std::vector<PlacedCell> cells = {
        {0, 0, fx(0x11, 0x10)},
        {0, 2, fx(0x11, 0x10)},
        {1, 1, fx(0x11, 0x00)},
        {2, 1, fx(0x11, 0x08)},
    };
    Song& song = startRows(fixture, cells, {.samples = {}});
    song.globalVolume = 32;
    EXPECT_EQ(fixture.trace(4, [&] { return song.globalVolume; }), (std::vector<int32_t>{32, 34, 36, 38}));
    EXPECT_EQ(fixture.trace(4, [&] { return song.globalVolume; }), (std::vector<int32_t>{38, 39, 40, 41}));
    EXPECT_EQ(fixture.trace(4, [&] { return song.globalVolume; }), (std::vector<int32_t>{41, 33, 25, 17}));
}

TEST(TickEffects, GlobalVolumeSlideUpFromTheMasterVolumeCapsAt64) {
    SongFixture fixture(1, 3);
    Song& song = startRows(fixture, {{0, 0, fx(0x11, 0x10)}}, {.samples = {}});
    // The song starts at 92, above the slide's limit, so the first step up lowers it to 64.
    EXPECT_EQ(fixture.trace(3, [&] { return song.globalVolume; }), (std::vector<int32_t>{92, 64, 64}));
}

TEST(TickEffects, PanningSlide) {
    const auto right = traceRow(fx(25, 0xF0), 4, [](const Channel& c) { return c.panning; });
    EXPECT_EQ(right, (std::vector<int32_t>{128, 143, 158, 173}));
    const auto left = traceRow(fx(25, 0x0F), 4, [](const Channel& c) { return c.panning; });
    EXPECT_EQ(left, (std::vector<int32_t>{128, 113, 98, 83}));
    // Nine slides of 15 from 128 would reach 263, so this run passes the upper end and has to stop
    // at 255.
    const auto capped = traceRow(fx(25, 0xF0), 10, [](const Channel& c) { return c.panning; });
    EXPECT_EQ(capped.back(), 255);
}

TEST(TickEffects, LaterTicksPushOnlyWhatChanged) {
    const auto flags = traceRow(fx(0xF, 0x00), 1, [](const Channel& c) { return c.updateFlags; });
    EXPECT_EQ(flags[0] & (kPitchBit | kVolumeBit), kPitchBit | kVolumeBit);
    // Effect 8 sets the panning on tick 0, so its bit must be gone on ticks 1 and 2. The pitch bit
    // is left out of the mask and may take either value.
    const auto later = traceRow(fx(0x8, 0x40), 3, [](const Channel& c) { return c.updateFlags; });
    EXPECT_EQ(later[1] & (kVolumeBit | kPanningBit | kTriggerBit), 0);
    EXPECT_EQ(later[2] & (kVolumeBit | kPanningBit | kTriggerBit), 0);
}

}  // namespace
}  // namespace gf
