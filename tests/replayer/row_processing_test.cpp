/*
 * Plays short patterns through the song fixture and checks what each row leaves on its channel:
 * note, period, volume, panning, envelopes, effect memories and update flags. A test places cells
 * with startRows, then advances with tick() or ticks(), or records one value per tick with
 * trace(). The fixture's second argument is the number of ticks per row, so tick counts decide
 * whether a check falls on a row's first tick, where notes and settings are taken, or on a later
 * one, where most slides run. Channel state persists across rows, and many tests use an earlier
 * row to set up the memory that a later one reads. A few tests call applyVolumeColumn directly on
 * a bare channel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "replayer/row_processing.h"
#include "replayer/volume_column.h"
#include "song_fixture.h"

namespace gf {
namespace {

using testing::cell;
using testing::fx;
using testing::kC4;
using testing::kC5;
using testing::PlacedCell;
using testing::plainSample;
using testing::RowsOptions;
using testing::SongFixture;
using testing::startRows;

// A played note sets all four bits together; tests that expect no new note look for the trigger
// bit being absent.
constexpr uint8_t kNoteFlags = kPitchBit | kVolumeBit | kPanningBit | kTriggerBit;

const std::vector<EnvelopePoint> kRiseAndFall = {{0, 0}, {10, 40}, {20, 20}};

TEST(ProcessRow, NoteAndInstrumentTriggerTheSample) {
    SongFixture fixture(2);
    Sample sample = plainSample();
    sample.relativeNote = 12;
    sample.finetune = -7;
    sample.volume = 40;
    sample.panning = 200;
    startRows(fixture, {{0, 0, cell(kC4, 1, 0, 0, 0)}, {0, 1, cell(kC4, 2, 0, 0, 0)}},
              {.samples = {plainSample(), sample}});
    fixture.tick();
    const Channel& plain = fixture.channel(0);
    EXPECT_EQ(plain.note, 48);
    EXPECT_EQ(plain.instrumentIndex, 0);
    // Periods are linear, 7680 - 64 per semitone: note index 48 gives 7680 - 3072 = 4608, and an
    // octave is 768.
    EXPECT_EQ(plain.period, 4608);
    EXPECT_EQ(plain.notePeriod, 4608);
    EXPECT_EQ(plain.volume, 48);
    EXPECT_EQ(plain.panning, 128);
    EXPECT_EQ(plain.fadeoutVolume, 65536);
    EXPECT_EQ(plain.volumeEnvelope.value, 64);
    EXPECT_EQ(plain.panningEnvelope.value, 32);
    EXPECT_EQ(plain.updateFlags & kNoteFlags, kNoteFlags);
    const Channel& shifted = fixture.channel(1);
    // One octave up, finetune -7 / 2 = -3 (toward zero).
    EXPECT_EQ(shifted.period, 4608 - 768 + 3);
    EXPECT_EQ(shifted.volume, 40);
    EXPECT_EQ(shifted.panning, 200);
}

TEST(ProcessRow, TransposedNoteWrapsInEightBits) {
    SongFixture fixture(1);
    Sample sample = plainSample();
    sample.relativeNote = -5;
    startRows(fixture, {{0, 0, cell(2, 1, 0, 0, 0)}},  // note index 1, minus 5 wraps to 252
              {.samples = {sample}});
    fixture.tick();
    // The wrapped index is used as it is, so the period goes negative: 7680 - 16128 = -8448.
    EXPECT_EQ(fixture.channel(0).period, 7680 - 64 * 252);
}

TEST(ProcessRow, InstrumentBeyondTheSongPlaysTheEmptySample) {
    SongFixture fixture(1);
    startRows(fixture, {{0, 0, cell(kC4, 9, 0, 0, 0)}});
    fixture.tick();
    const Channel& channel = fixture.channel(0);
    // Instrument numbers in a cell count from 1, so 9 becomes index 8. The index is kept although
    // the song has no such instrument, and the note still triggers, at volume 0.
    EXPECT_EQ(channel.instrumentIndex, 8);
    EXPECT_EQ(channel.period, 4608);
    EXPECT_EQ(channel.volume, 0);
    EXPECT_NE(channel.updateFlags & kTriggerBit, 0);
}

TEST(ProcessRow, NotesAboveKeyOffAreNoNotes) {
    SongFixture fixture(1, 1);
    // 97 is the key-off note. The values above it must neither start a note nor release the
    // playing one.
    startRows(fixture, {{0, 0, cell(kC4, 1, 0, 0, 0)}, {1, 0, cell(98, 0, 0, 0, 0)}, {2, 0, cell(255, 0, 0, 0, 0)}});
    fixture.tick();
    for (int row = 1; row <= 2; ++row) {
        fixture.tick();
        const Channel& channel = fixture.channel(0);
        EXPECT_EQ(channel.note, 48);
        EXPECT_EQ(channel.period, 4608);
        EXPECT_EQ(channel.keyOff, 0);
        EXPECT_EQ(channel.updateFlags & kTriggerBit, 0);
    }
}

TEST(ProcessRow, TonePortamentoRowKeepsNoteInstrumentAndPeriod) {
    SongFixture fixture(1, 6);
    Sample other = plainSample();
    other.volume = 20;
    startRows(fixture,
              {
                  {0, 0, cell(kC4, 1, 0x20, 0, 0)},    // volume 16
                  {1, 0, cell(kC5, 2, 0, 0x3, 0x10)},  // instrument 2 ignored, defaults of 1 reset
              },
              {.samples = {plainSample(), other}});
    fixture.ticks(6);
    EXPECT_EQ(fixture.channel(0).volume, 16);
    // The first six ticks played row 0, so this trace covers exactly row 1. The slide moves 4 * 16
    // = 64 per tick and skips the row's first tick, which is why the trace opens with the
    // unchanged 4608.
    const std::vector<int32_t> periods = fixture.trace(6, [&] { return fixture.channel(0).period; });
    const Channel& channel = fixture.channel(0);
    EXPECT_EQ(channel.note, 48);
    EXPECT_EQ(channel.instrumentIndex, 0);
    // The new note only sets the target, 7680 - 64 * 60 = 3840. The channel's note stays 48 while
    // the period is still on its way.
    EXPECT_EQ(channel.notePeriod, 3840);
    EXPECT_EQ(channel.tonePortaTarget, 3840);
    EXPECT_EQ(channel.tonePortaSpeed, 16);
    EXPECT_EQ(channel.volume, 48);  // instrument 1's sample, from the old note
    EXPECT_EQ(periods, (std::vector<int32_t>{4608, 4544, 4480, 4416, 4352, 4288}));
}

TEST(ProcessRow, TonePortamentoRowStartsNoNote) {
    SongFixture fixture(1, 6);
    startRows(fixture, {{0, 0, cell(kC4, 1, 0, 0, 0)}, {1, 0, cell(kC5, 1, 0, 0x3, 0x10)}});
    fixture.ticks(7);
    EXPECT_EQ(fixture.channel(0).updateFlags & kTriggerBit, 0);
    EXPECT_EQ(fixture.channel(0).keyOff, 0);
    EXPECT_EQ(fixture.channel(0).fadeoutVolume, 65536);
}

TEST(ProcessRow, Effect5WithoutParameterKeepsBothMemories) {
    SongFixture fixture(1, 1);
    // Each row lasts one tick, so no slide gets to run and the period stays at 4608. What remains
    // visible is the speeds that the last row, with its zero parameter, must not overwrite.
    startRows(fixture, {{0, 0, cell(kC4, 1, 0, 0xA, 0x23)}, {1, 0, fx(0x3, 0x20)}, {2, 0, cell(kC5, 0, 0, 0x5, 0x00)}});
    fixture.ticks(3);
    const Channel& channel = fixture.channel(0);
    EXPECT_EQ(channel.tonePortaSpeed, 0x20);
    EXPECT_EQ(channel.volumeSlideSpeed, 0x23);
    EXPECT_EQ(channel.tonePortaTarget, 3840);
    EXPECT_EQ(channel.period, 4608);
}

TEST(ProcessRow, VolumeSlideMemoryIsSharedByA5And6) {
    // A05 then 600: both rows slide down by 5 per tick.
    SongFixture fixture(1, 3);
    startRows(fixture, {
        {0, 0, cell(kC4, 1, 0x50, 0, 0)},
        {1, 0, fx(0xA, 0x05)},
        {2, 0, fx(0x6, 0x00)},
        {3, 0, fx(0x5, 0x00)},
    });
    fixture.ticks(3);
    const auto volumes = fixture.trace(9, [&] { return fixture.channel(0).volume; });
    // Three ticks per row: the first repeats the previous level and the other two take off 5 each.
    // Row 3 shows that effect 5 reads the same memory.
    EXPECT_EQ(volumes, (std::vector<int32_t>{64, 59, 54, 54, 49, 44, 44, 39, 34}));
}

TEST(ProcessRow, SetVolumeHasNoUpperLimitButSlidesCapAt64) {
    SongFixture fixture(1, 3);
    startRows(fixture, {{0, 0, cell(kC4, 1, 0, 0xC, 0x80)}, {1, 0, fx(0xA, 0x10)}});
    fixture.tick();
    EXPECT_EQ(fixture.channel(0).volume, 128);
    fixture.ticks(3);
    EXPECT_EQ(fixture.channel(0).volume, 128);  // no slide on the row's first tick
    fixture.tick();
    // The slide adds 1 to 128 and the cap then applies to the result, so sliding up drops the
    // volume to 64.
    EXPECT_EQ(fixture.channel(0).volume, 64);
}

struct VolumeColumnCase {
    uint8_t byte;
    int32_t volume[2];   // after tick 0 and tick 1, from the sample's 48
    int32_t panning[2];  // from the sample's 128
};

TEST(ProcessRow, VolumeColumnOnTheFirstAndLaterTicks) {
    // The high digit picks the command. 0x10 to 0x50 set the volume to the byte minus 0x10, and
    // 0x55 lies beyond that range and does nothing. 6 and 7 slide on both ticks, and so do D and E
    // for panning, while 8 and 9 act on the first tick only. 0xC4 sets the panning to 4 * 16 = 64.
    // 0x7F goes from 48 to 63 and is then capped at 64.
    const VolumeColumnCase cases[] = {
        {0x10, {0, 0}, {128, 128}},    {0x30, {32, 32}, {128, 128}},  {0x50, {64, 64}, {128, 128}},
        {0x65, {43, 38}, {128, 128}},  {0x75, {53, 58}, {128, 128}},  {0x7F, {63, 64}, {128, 128}},
        {0x85, {43, 43}, {128, 128}},  {0x95, {53, 53}, {128, 128}},  {0xC4, {48, 48}, {64, 64}},
        {0xD5, {48, 48}, {123, 118}},  {0xE5, {48, 48}, {133, 138}},  {0x05, {48, 48}, {128, 128}},
        {0x55, {48, 48}, {128, 128}},
    };
    for (const VolumeColumnCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "volume column 0x" << std::hex << int(c.byte));
        SongFixture fixture(1, 6);
        startRows(fixture, {{0, 0, cell(kC4, 1, c.byte, 0, 0)}});
        for (int t = 0; t < 2; ++t) {
            fixture.tick();
            EXPECT_EQ(fixture.channel(0).volume, c.volume[t]) << "tick " << t;
            EXPECT_EQ(fixture.channel(0).panning, c.panning[t]) << "tick " << t;
        }
    }
}

TEST(ApplyVolumeColumn, PanningSlidesHaveNoLimits) {
    Channel channel{};
    channel.panning = 2;
    applyVolumeColumn(channel, 0xD5);
    EXPECT_EQ(channel.panning, -3);
    channel.panning = 253;
    applyVolumeColumn(channel, 0xE5);
    EXPECT_EQ(channel.panning, 258);
    EXPECT_EQ(channel.updateFlags, kPanningBit);
}

TEST(ApplyVolumeColumn, VibratoAndTonePortamentoSettings) {
    Channel channel{};
    channel.vibratoSpeed = 9;
    channel.vibratoDepth = 9;
    channel.tonePortaSpeed = 5;
    channel.notePeriod = 3000;
    applyVolumeColumn(channel, 0xA0);
    applyVolumeColumn(channel, 0xB7);
    // Unlike tone portamento, a zero digit here is taken as a value: 0xA0 clears the old speed of
    // 9.
    EXPECT_EQ(channel.vibratoSpeed, 0);
    EXPECT_EQ(channel.vibratoDepth, 7);
    channel.updateFlags = kTriggerBit | kPitchBit;
    // A zero digit keeps the speed of 5 but still sets the target from notePeriod. It also takes
    // the trigger bit away and leaves the other flags alone.
    applyVolumeColumn(channel, 0xF0);
    EXPECT_EQ(channel.tonePortaSpeed, 5);
    EXPECT_EQ(channel.tonePortaTarget, 3000);
    EXPECT_EQ(channel.updateFlags, kPitchBit);
    applyVolumeColumn(channel, 0xF3);
    EXPECT_EQ(channel.tonePortaSpeed, 48);
}

TEST(ProcessRow, VolumeColumnTonePortamentoPlaysTheNoteAtOnce) {
    SongFixture fixture(1, 6);
    // Contrast with effect 3: the row's new note is taken and its period applies at once, so there
    // is nothing left to slide. Only the trigger is withheld. 0xF2 gives speed 2 * 16 = 32.
    startRows(fixture, {{0, 0, cell(kC4, 1, 0, 0, 0)}, {1, 0, cell(kC5, 0, 0xF2, 0, 0)}});
    fixture.ticks(7);
    const Channel& channel = fixture.channel(0);
    EXPECT_EQ(channel.note, 60);
    EXPECT_EQ(channel.period, 3840);
    EXPECT_EQ(channel.tonePortaTarget, 3840);
    EXPECT_EQ(channel.tonePortaSpeed, 32);
    EXPECT_EQ(channel.updateFlags & kTriggerBit, 0);
}

// First-tick effects on a channel that plays period 4000 at volume 32, panning 128, with
// the memories of the fine slides at 3.
struct FirstTickCase {
    PatternCell cell;
    int32_t period;
    int32_t volume;
    int32_t panning;
    int32_t globalVolume;
};

TEST(ProcessRow, FirstTickEffects) {
    // Fine slides of effect 0xE count in units of 4 and those of effect 33 in units of 1: 0x12
    // gives 4000 - 2 * 4 = 3992, while 0x15 gives 4000 - 5 = 3995. A zero low digit uses the
    // memory of 3, hence 3988 and 3997. Effect 0x10 caps the global volume at 64, whereas effect
    // 0xC takes 255 as it is. Ordinary slides such as 0x1 change nothing on the first tick.
    const FirstTickCase cases[] = {
        {fx(0xE, 0x12), 3992, 32, 128, 92},  {fx(0xE, 0x10), 3988, 32, 128, 92},
        {fx(0xE, 0x22), 4008, 32, 128, 92},  {fx(0xE, 0x20), 4012, 32, 128, 92},
        {fx(33, 0x15), 3995, 32, 128, 92},   {fx(33, 0x10), 3997, 32, 128, 92},
        {fx(33, 0x25), 4005, 32, 128, 92},   {fx(33, 0x20), 4003, 32, 128, 92},
        {fx(33, 0x35), 4000, 32, 128, 92},   {fx(0xE, 0xA4), 4000, 36, 128, 92},
        {fx(0xE, 0xA0), 4000, 35, 128, 92},  {fx(0xE, 0xB4), 4000, 28, 128, 92},
        {fx(0xE, 0xAF), 4000, 47, 128, 92},  {fx(0xC, 0x40), 4000, 64, 128, 92},
        {fx(0xC, 0xFF), 4000, 255, 128, 92}, {fx(0x8, 0x08), 4000, 32, 8, 92},
        {fx(0xE, 0x8F), 4000, 32, 240, 92},  {fx(0x10, 0x20), 4000, 32, 128, 32},
        {fx(0x10, 0x50), 4000, 32, 128, 64}, {fx(0x1, 0x10), 4000, 32, 128, 92},
        {fx(0x0, 0x37), 4000, 32, 128, 92},  {fx(0x7, 0x48), 4000, 32, 128, 92},
        {fx(0x2F, 0x12), 4000, 32, 128, 92},
    };
    for (const FirstTickCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "effect " << int(c.cell.effect) << " param 0x" << std::hex
                                          << int(c.cell.param));
        SongFixture fixture(1, 6);
        Song& song = startRows(fixture, {{0, 0, c.cell}}, {.samples = {}});
        Channel& channel = fixture.channel(0);
        // The state is written after startRows and before the first tick. The cells carry neither
        // note nor instrument, so the row does not replace these values with defaults.
        channel.period = 4000;
        channel.volume = 32;
        channel.panning = 128;
        channel.finePortaUpSpeed = channel.finePortaDownSpeed = 3;
        channel.extraFinePortaUpSpeed = channel.extraFinePortaDownSpeed = 3;
        channel.fineVolumeSlideSpeed = 3;
        fixture.tick();
        EXPECT_EQ(channel.period, c.period);
        EXPECT_EQ(channel.volume, c.volume);
        EXPECT_EQ(channel.panning, c.panning);
        EXPECT_EQ(song.globalVolume, c.globalVolume);
        EXPECT_EQ(channel.updateFlags & (kPitchBit | kVolumeBit), kPitchBit | kVolumeBit);
    }
}

TEST(ProcessRow, EffectMemories) {
    SongFixture fixture(1, 1);
    // Vibrato and tremolo remember their two digits separately: 0x37, 0x50, 0x04 leave speed 5
    // from the second cell and depth 4 from the third. The other effects keep the whole parameter,
    // and a zero parameter leaves it unchanged.
    const PatternCell rows[] = {fx(0x1, 0x21), fx(0x1, 0x00), fx(0x2, 0x31), fx(0x2, 0x00), fx(0x4, 0x37),
                                fx(0x4, 0x50), fx(0x4, 0x04), fx(0x7, 0x26), fx(0x7, 0x30), fx(0x11, 0x21),
                                fx(0x11, 0x00), fx(25, 0x41), fx(25, 0x00), fx(0x9, 0x02), fx(0x9, 0x00)};
    std::vector<PlacedCell> cells;
    for (int r = 0; r < 15; ++r) cells.push_back({r, 0, rows[r]});
    Song& song = startRows(fixture, cells, {.samples = {}});
    fixture.ticks(15);
    const Channel& channel = fixture.channel(0);
    EXPECT_EQ(channel.portaUpSpeed, 0x21);
    EXPECT_EQ(channel.portaDownSpeed, 0x31);
    EXPECT_EQ(channel.vibratoSpeed, 5);
    EXPECT_EQ(channel.vibratoDepth, 4);
    EXPECT_EQ(channel.tremoloSpeed, 3);
    EXPECT_EQ(channel.tremoloDepth, 6);
    EXPECT_EQ(song.globalVolumeSlideSpeed, 0x21);
    EXPECT_EQ(channel.panningSlideSpeed, 0x41);
    EXPECT_EQ(channel.sampleOffset, 2);
}

TEST(ProcessRow, RetriggerSettingsAreTakenTogether) {
    SongFixture fixture(1, 1);
    startRows(fixture, {{0, 0, fx(27, 0x83)}, {1, 0, fx(27, 0x00)}, {2, 0, fx(27, 0x01)}}, {.samples = {}});
    const auto settings =
        fixture.trace(3, [&] { return std::pair<int, int>{fixture.channel(0).retrigInterval, fixture.channel(0).retrigVolumeAction}; });
    // The parameter is stored as a whole: 0x01 also sets the volume action to 0 instead of keeping
    // 8. Only 0x00 keeps both.
    EXPECT_EQ(settings, (std::vector<std::pair<int, int>>{{3, 8}, {3, 8}, {1, 0}}));
}

TEST(ProcessRow, KeyOff) {
    struct Case {
        const char* name;
        PatternCell release;
        bool envelope;
        int32_t envelopeValue;
        int32_t volume;
    };
    const Case cases[] = {
        {"note 97 without envelope: silent at once", cell(97, 0, 0, 0, 0), false, 0, 16},
        {"effect K without envelope", fx(20, 0x05), false, 0, 16},
        {"note 97 with envelope: the envelope goes on", cell(97, 0, 0, 0, 0), true, 64, 16},
        {"instrument with note 97: defaults reset, then released", cell(97, 1, 0, 0, 0), false, 0, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SongFixture fixture(1, 1);
        // The fade-out of 256 makes the release visible after a single tick.
        RowsOptions options{.fadeout = 256};
        if (c.envelope) {
            options.volumePoints = {{0, 64}, {100, 64}};
            options.volumeEnvelopeFlags = 1;
        }
        startRows(fixture, {{0, 0, cell(kC4, 1, 0x20, 0, 0)}, {1, 0, c.release}}, options);
        fixture.tick();
        EXPECT_EQ(fixture.channel(0).keyOff, 0);
        fixture.tick();
        const Channel& channel = fixture.channel(0);
        EXPECT_EQ(channel.keyOff, 1);
        EXPECT_EQ(channel.fadeoutVolume, 65536 - 256);  // the fade-out starts on the release tick
        // Without an envelope the release silences the note through the envelope value, which
        // drops to 0; the channel's own volume is left alone. With one, the flat envelope keeps
        // giving 64 and only the fade-out lowers the note.
        EXPECT_EQ(channel.volumeEnvelope.value, c.envelopeValue);
        EXPECT_EQ(channel.volume, c.volume);
        EXPECT_EQ(channel.period, 4608);
    }
}

TEST(ProcessRow, SampleOffset) {
    // The sample has 1000 frames: offset 3 (768) fits, offset 4 (1024) does not.
    SongFixture fixture(1, 1);
    Song& song = startRows(fixture, {
        {0, 0, fx(0x9, 0x03)},  // no note: kept on the voice for its next trigger
        {1, 0, cell(kC4, 1, 0, 0, 0)},
        {2, 0, cell(kC4, 1, 0, 0x9, 0x00)},
        {3, 0, cell(kC4, 1, 0, 0x9, 0x04)},
        {4, 0, cell(kC4, 1, 0, 0x9, 0x00)},
    });
    const Channel& channel = fixture.channel(0);
    // The offset counts blocks of 256 frames, 3 * 256 = 768. Without a note it must neither
    // trigger nor rewind, only wait on the voice.
    fixture.tick();
    EXPECT_EQ(channel.sampleOffset, 3);
    EXPECT_EQ(channel.voice->startOffset, 768u);
    EXPECT_EQ(channel.updateFlags & (kTriggerBit | kRewindBit), 0);
    fixture.tick();  // the next trigger starts there
    EXPECT_EQ(channel.voice->sample, song.instruments[0].samples[0]);
    EXPECT_EQ(channel.voice->position, 768u);
    fixture.tick();  // the memory, with a note of its own
    EXPECT_EQ(channel.voice->position, 768u);
    // Moving the position off its start makes the return to 0 visible, and comparing against
    // `playing` shows that the note was not handed to another voice.
    channel.voice->position = 500;
    const Voice* playing = channel.voice;
    for (int row = 3; row <= 4; ++row) {
        // Beyond the end: no new note, the playing one goes back to its start.
        fixture.tick();
        EXPECT_EQ(channel.sampleOffset, 4);
        EXPECT_EQ(channel.updateFlags & (kTriggerBit | kRewindBit), kRewindBit) << "row " << row;
        EXPECT_EQ(channel.voice, playing) << "row " << row;
        EXPECT_EQ(channel.voice->position, 0u) << "row " << row;
        EXPECT_EQ(channel.voice->sample, song.instruments[0].samples[0]) << "row " << row;
        channel.voice->position = 500;
    }
}

TEST(ProcessRow, FinetuneEffectChangesTheSongsSample) {
    SongFixture fixture(1, 1);
    // The effect's low digit, 15, is stored in the song's own sample, so it lasts beyond this row.
    // The next note reads it and its period falls by 15 / 2 = 7.
    Song& song = startRows(fixture, {{0, 0, cell(kC4, 1, 0, 0xE, 0x5F)}, {1, 0, cell(kC4, 1, 0, 0, 0)}});
    fixture.tick();
    EXPECT_EQ(song.instruments[0].samples[0]->finetune, 15);
    EXPECT_EQ(fixture.channel(0).period, 4608);  // this row's period is already made
    fixture.tick();
    EXPECT_EQ(fixture.channel(0).period, 4608 - 7);
}

TEST(ProcessRow, FinetuneEffectLeavesTheEmptySampleAlone) {
    SongFixture fixture(2, 1);
    startRows(fixture, {
        {0, 0, cell(kC4, 7, 0, 0xE, 0x58)},  // no such instrument
        {0, 1, cell(0, 0, 0, 0xE, 0x58)},  // nothing played yet
    });
    fixture.tick();
    // The empty sample is one shared object standing in wherever there is no real one. A finetune
    // written to it would shift other channels too, so both ways of reaching it are tried.
    EXPECT_EQ(emptySample.finetune, 0);
    EXPECT_EQ(emptySample.length, 0u);
}

TEST(ProcessRow, NoteDelayHoldsTheRowsFirstTick) {
    SongFixture fixture(1, 6);
    // Row 0 sets volume 16 and panning 64, both different from what row 1 brings, so the trace
    // shows exactly when row 1 takes effect: on its tick 2, as 0xD2 asks.
    startRows(fixture, {{0, 0, cell(kC4, 1, 0x20, 0x8, 0x40)}, {1, 0, cell(kC5, 1, 0x30, 0xE, 0xD2)}});
    fixture.ticks(6);
    struct State {
        int32_t period, volume, panning;
        uint8_t flags;
        bool operator==(const State&) const = default;
    };
    const auto states = fixture.trace(6, [&] {
        const Channel& c = fixture.channel(0);
        return State{c.period, c.volume, c.panning, c.updateFlags};
    });
    // While it waits the channel pushes nothing but its unchanged pitch (from the auto-vibrato step).
    const uint8_t note = kPitchBit | kVolumeBit | kPanningBit | kTriggerBit;
    const std::vector<State> expected = {{4608, 16, 64, kPitchBit},  {4608, 16, 64, kPitchBit},
                                         {3840, 32, 128, note},      {3840, 32, 128, kPitchBit},
                                         {3840, 32, 128, kPitchBit}, {3840, 32, 128, kPitchBit}};
    EXPECT_EQ(states, expected);
    EXPECT_EQ(fixture.channel(0).note, 60);
}

TEST(ProcessRow, TremoloOffsetStaysWhenTheEffectStops) {
    SongFixture fixture(1, 16);
    startRows(fixture, {
        {0, 0, cell(kC4, 1, 0x4C, 0x7, 0x4F)},  // volume 60, speed 4, depth 15
    });
    const auto deltas = fixture.trace(16, [&] { return fixture.channel(0).volumeDelta; });
    // The offset is limited so that the sum stays within 0 to 64: with volume 60 that allows from
    // -60 up to 4.
    EXPECT_EQ(*std::max_element(deltas.begin(), deltas.end()), 4);
    EXPECT_EQ(*std::min_element(deltas.begin(), deltas.end()), -60);
    EXPECT_EQ(deltas.back(), -42);  // phase -8
    fixture.tick();
    // When the row ends, the last offset is folded into the volume, 60 - 42 = 18, and the offset
    // itself is cleared.
    EXPECT_EQ(fixture.channel(0).volume, 18);
    EXPECT_EQ(fixture.channel(0).volumeDelta, 0);
}

TEST(ProcessRow, EnvelopePosition) {
    struct Case {
        uint8_t param;
        int32_t tick, point, step, fixedValue, value;
        uint8_t done;
    };
    // `point` is the end of the segment that the position lies in. For 0x0F the position is 5
    // ticks into the fall from 40 to 20, so the step is -20 * 65536 / 10 = -131072 and the value
    // 40 - 5 * 2 = 30. A position exactly on a point belongs to the segment leading up to it, and
    // so 0x14, on the last point, is not done yet.
    const Case cases[] = {
        {0x05, 5, 1, 262144, 1310720, 20, 0},
        {0x0A, 10, 1, 262144, 2621440, 40, 0},
        {0x0F, 15, 2, -131072, 1966080, 30, 0},
        {0x14, 20, 2, -131072, 1310720, 20, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "L" << std::hex << int(c.param));
        SongFixture fixture(1, 6);
        startRows(fixture, {{0, 0, cell(kC4, 1, 0, 21, c.param)}},
                  {.volumePoints = kRiseAndFall, .volumeEnvelopeFlags = 1});
        fixture.tick();
        const EnvelopeState& envelope = fixture.channel(0).volumeEnvelope;
        // The envelope stands exactly at the requested position after the row's tick, not one tick
        // further.
        EXPECT_EQ(envelope.tick, c.tick);
        EXPECT_EQ(envelope.point, c.point);
        EXPECT_EQ(envelope.step, c.step);
        EXPECT_EQ(envelope.fixedValue, c.fixedValue);
        EXPECT_EQ(envelope.value, c.value);
        EXPECT_EQ(envelope.done, c.done);
    }
}

TEST(ProcessRow, EnvelopePositionPastTheEndOrWithoutEnvelope) {
    for (const uint8_t flags : {uint8_t{1}, uint8_t{0}}) {
        SongFixture fixture(1, 6);
        startRows(fixture, {{0, 0, cell(kC4, 1, 0, 21, 0x15)}},
                  {.volumePoints = kRiseAndFall, .volumeEnvelopeFlags = flags});
        fixture.tick();
        const EnvelopeState& envelope = fixture.channel(0).volumeEnvelope;
        // 0x15 is tick 21, one past the last point: the envelope holds that point's 20 and is
        // done. With the envelope off, the effect leaves the neutral 64 alone.
        EXPECT_EQ(envelope.value, flags ? 20 : 64);
        EXPECT_EQ(envelope.done, flags ? 1 : 0);
    }
}

TEST(ProcessRow, EnvelopePositionWithPointsOnOneTick) {
    SongFixture fixture(1, 6);
    startRows(fixture, {{0, 0, cell(kC4, 1, 0, 21, 0x00)}},
              {.volumePoints = {{0, 10}, {0, 30}, {8, 30}}, .volumeEnvelopeFlags = 1});
    fixture.tick();
    const EnvelopeState& envelope = fixture.channel(0).volumeEnvelope;
    // The first segment is zero ticks long, so a slope would divide by zero. The step must be 0,
    // and the value stays at the first point's 10 instead of jumping to 30.
    EXPECT_EQ(envelope.step, 0);
    EXPECT_EQ(envelope.point, 1);
    EXPECT_EQ(envelope.value, 10);
}

}  // namespace
}  // namespace gf
