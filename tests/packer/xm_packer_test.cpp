/*
 * Packs small XM modules built in memory and checks the packed image from several sides: the
 * module checker, a reader that turns the image back into a description, and the song loader. An
 * XM that the packed format cannot hold gives an error and an empty image; one that can be adapted
 * gives an image and a note about the change. Many cases start from a fresh small module and
 * change one thing, so the message or note can be compared word for word. Messages number
 * instruments from 1 and samples from 0.
 */
#include "packer/xm_packer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "packer/xm_reader.h"
#include "platform/codec_service.h"
#include "song/loader.h"
#include "song/module_check.h"
#include "tests/module_builders.h"
#include "tools/fixtures/xm_fixture.h"
#include "tools/pack/packed_reader.h"

namespace gf {
namespace {

using packer::XmModule;

// The XM as a file and back, so that the packer sees what a file gives.
XmModule throughFile(const XmModule& m) {
    const std::vector<uint8_t> file = test::writeXm(m);
    packer::XmReadResult r = packer::readXm(file.data(), file.size());
    // A fatal assertion needs a function returning void, so a read error is only recorded here and
    // the caller goes on with whatever module came back.
    EXPECT_EQ(r.error, "");
    return r.module;
}

std::vector<int16_t> decoded(const packer::SampleDescription& s) {
    std::vector<int16_t> out(s.decodedBytes / 2);
    decodeChunk(static_cast<Codec>(s.codecIndex), s.source.data(), static_cast<uint32_t>(s.source.size()), out.data(), s.decodedBytes);
    return out;
}

// Sums over the length of a, so b must be at least as long; padding past a is left out. Identical
// inputs that are not silent divide by zero and give infinity, which passes a minimum check.
double snr(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        signal += double(a[i]) * a[i];
        noise += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
    }
    return 10 * std::log10(signal / noise);
}

TEST(PackXm, SmallModuleKeepsNotesLoopsAndInstruments) {
    const XmModule xm = throughFile(test::smallXm());
    const packer::PackResult packed = packer::packXm(xm, {});
    ASSERT_EQ(packed.error, "");
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(packed.notes.empty()) << packed.notes.front();
    ASSERT_EQ(checkModule(packed.image.data(), packed.image.size()), "");

    const tools::PackedReadResult r = tools::readPackedModule(packed.image.data(), packed.image.size());
    ASSERT_EQ(r.error, "");
    const packer::PackedModuleDescription& m = r.module;
    EXPECT_EQ(m.headerSize, 15u);
    EXPECT_EQ(m.orders, (std::vector<uint8_t>{0, 1, 0, 2}));
    EXPECT_EQ(m.restartPosition, 1);
    EXPECT_EQ(m.channelCount, 2);
    EXPECT_EQ(m.initialSpeed, 4);
    EXPECT_EQ(m.initialBpm, 140);
    ASSERT_EQ(m.patterns.size(), 3u);
    EXPECT_TRUE(m.patterns[1].empty);
    EXPECT_EQ(m.patterns[1].rows, 64);
    for (size_t p : {0u, 2u}) {
        EXPECT_EQ(m.patterns[p].rows, xm.patterns[p].rows);
        EXPECT_FALSE(m.patterns[p].rawCells);  // mask form throughout
        ASSERT_EQ(m.patterns[p].cells.size(), xm.patterns[p].cells.size());
        for (size_t c = 0; c < xm.patterns[p].cells.size(); ++c) {
            const packer::CellDescription& a = m.patterns[p].cells[c];
            const packer::CellDescription& b = xm.patterns[p].cells[c];
            EXPECT_TRUE(a.note == b.note && a.instrument == b.instrument && a.volume == b.volume &&
                        a.effect == b.effect && a.param == b.param)
                << "pattern " << p << " cell " << c;
        }
    }
    ASSERT_EQ(m.instruments.size(), 3u);
    const packer::InstrumentDescription& lead = m.instruments[0];
    EXPECT_EQ(lead.volumePointCount, 4);
    // Bit 0 turns the envelope on, bit 1 adds sustain and bit 2 the loop, so 7 is all three; the
    // conversion cases below expect 5 when sustain goes and 3 when the loop goes.
    EXPECT_EQ(lead.volumeEnvelopeFlags, 7);
    EXPECT_EQ(lead.volumeSustainPoint, 1);
    EXPECT_EQ(lead.volumeLoopStart, 1);
    EXPECT_EQ(lead.volumeLoopEnd, 2);
    EXPECT_EQ(lead.volumePoints[3].tick, 40);
    EXPECT_EQ(lead.volumePoints[1].value, 32);
    EXPECT_EQ(lead.fadeout, 256);
    const packer::InstrumentDescription& pad = m.instruments[1];
    EXPECT_EQ(pad.keymap, xm.instruments[1].keymap);
    EXPECT_EQ(pad.panningEnvelopeFlags, 3);
    EXPECT_EQ(pad.panningPoints[2].value, 63);
    EXPECT_EQ(pad.vibratoType, 1);
    EXPECT_EQ(pad.vibratoSweep, 8);
    EXPECT_EQ(pad.vibratoDepth, 4);
    EXPECT_EQ(pad.vibratoRate, 20);
    // An instrument without samples keeps its place, so the instrument numbers in the cells still
    // point to the right one.
    EXPECT_TRUE(m.instruments[2].samples.empty());

    // Pairs a packed sample with its XM source. The packed form stores a loop as start and end,
    // where the XM gives start and length.
    struct Expect {
        const packer::SampleDescription* s;
        const packer::XmSample* x;
        uint8_t type;
        uint32_t loopStart, loopEnd;
    };
    ASSERT_EQ(lead.samples.size(), 1u);
    ASSERT_EQ(pad.samples.size(), 2u);
    const Expect expects[] = {
        {&lead.samples[0], &xm.instruments[0].samples[0], 1, 100, 500},
        {&pad.samples[0], &xm.instruments[1].samples[0], 2, 200, 700},
        {&pad.samples[1], &xm.instruments[1].samples[1], 0, 0, 0},
    };
    for (const Expect& e : expects) {
        SCOPED_TRACE(e.x->name);
        EXPECT_EQ(e.s->type, e.type);
        EXPECT_EQ(e.s->loopStart, e.loopStart);
        EXPECT_EQ(e.s->loopEnd, e.loopEnd);
        EXPECT_EQ(e.s->volume, e.x->volume);
        EXPECT_EQ(e.s->finetune, e.x->finetune);
        EXPECT_EQ(e.s->panning, e.x->panning);
        EXPECT_EQ(e.s->relativeNote, e.x->relativeNote);
        EXPECT_EQ(e.s->codecIndex, static_cast<uint8_t>(Codec::alaw));
        EXPECT_EQ(e.s->decodedBytes, 2 * e.x->frames.size());  // A-law: frame for frame
        EXPECT_GT(snr(e.x->frames, decoded(*e.s)), 30.0);
    }
    // Reports come in instrument and sample order, so entry 2 is the second sample of instrument
    // 2.
    ASSERT_EQ(packed.samples.size(), 3u);
    EXPECT_EQ(packed.samples[2].instrument, 2);
    EXPECT_EQ(packed.samples[2].sample, 1);
    EXPECT_EQ(packed.samples[2].frames, 300u);
    EXPECT_EQ(packed.samples[2].chunkBytes, 311u);
    EXPECT_GT(packed.samples[2].snrDb, 30.0);

    // The loader takes it and plays the same notes.
    const LoadResult loaded = loadSongChecked(packed.image.data(), packed.image.size());
    ASSERT_EQ(loaded.error, "");
    test::SongPtr song(loaded.song);
    EXPECT_EQ(song->patterns[0].cells[0].note, 49);
    // Cells run across the channels row by row: with 2 channels, cell 511 is channel 1 of row 255.
    EXPECT_EQ(song->patterns[2].cells[511].instrument, 3);
    EXPECT_EQ(song->instruments[1].samples[1]->length, 300u);
}

// Packs the same module once per encoder and holds each to its own minimum, because the ADPCM and
// GSM codecs lose far more than the G.711 ones.
TEST(PackXm, EveryEncoderPacksAndReportsItsQuality) {
    const XmModule xm = throughFile(test::smallXm());
    // ADPCM follows the square's and the saw's jumps slowly; the sine shows its real quality.
    const struct {
        Codec codec;
        double minSnr;      // over the square, the sine and the saw
        double minSineSnr;
    } cases[] = {{Codec::alaw, 30, 35},
                 {Codec::mulaw, 30, 35},
                 {Codec::msAdpcm, 3, 25},
                 {Codec::imaAdpcm, 3, 20},
                 {Codec::gsm610, 8, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(findCodec(c.codec)->name);
        packer::PackOptions options;
        options.codec = c.codec;
        const packer::PackResult packed = packer::packXm(xm, options);
        ASSERT_EQ(packed.error, "");
        EXPECT_EQ(checkModule(packed.image.data(), packed.image.size()), "");
        for (const packer::PackedSampleReport& s : packed.samples) EXPECT_GT(s.snrDb, c.minSnr) << s.name;
        // Entry 1 is the first sample of instrument 2, the sine.
        EXPECT_GT(packed.samples[1].snrDb, c.minSineSnr);
        const tools::PackedReadResult r = tools::readPackedModule(packed.image.data(), packed.image.size());
        for (const packer::SampleDescription& s : r.module.instruments[1].samples) {
            EXPECT_EQ(s.codecIndex, static_cast<uint8_t>(c.codec));
            // Block codecs decode whole blocks, so the size is derived from the stored bytes and
            // not from the sample's frame count.
            EXPECT_EQ(s.decodedBytes, decodedBytesFor(c.codec, s.source.size()));
        }
    }
    // A codec that can only decode is turned down at the first sample, and no partly built image
    // comes out.
    packer::PackOptions trueSpeech;
    trueSpeech.codec = Codec::trueSpeech;
    const packer::PackResult refused = packer::packXm(xm, trueSpeech);
    EXPECT_EQ(refused.error, "instrument 1 sample 0: TrueSpeech has no encoder");
    EXPECT_TRUE(refused.image.empty());
}

// One set of options applies to the whole module, but only the looping samples take the
// cross-fade: 30 for the type 1 and type 2 loops, 0 for the sample without one.
TEST(PackXm, GainGoesToEveryChunkAndCrossFadeToLoopingOnes) {
    packer::PackOptions options;
    options.gain = 5;
    options.crossfadePercent = 30;
    const packer::PackResult packed = packer::packXm(throughFile(test::smallXm()), options);
    ASSERT_EQ(packed.error, "");
    const tools::PackedReadResult r = tools::readPackedModule(packed.image.data(), packed.image.size());
    const auto& lead = r.module.instruments[0].samples;
    const auto& pad = r.module.instruments[1].samples;
    EXPECT_EQ(lead[0].gain, 5);
    EXPECT_EQ(lead[0].crossfadePercent, 30);
    EXPECT_EQ(pad[0].crossfadePercent, 30);
    EXPECT_EQ(pad[1].gain, 5);
    EXPECT_EQ(pad[1].crossfadePercent, 0);  // no loop
}

// The lowest gain that clips is the one at which the loaded song (the loader's own gain) first
// holds a frame at full scale that was not there below it; from there on a note says so.
TEST(PackXm, SaysFromWhichGainTheSongClips) {
    const packer::XmModule xm = throughFile(test::smallXm());
    const packer::PackResult quiet = packer::packXm(xm, packer::PackOptions{});
    ASSERT_EQ(quiet.error, "");
    const int clipping = quiet.clippingGain;
    // fullScaleFrames casts to uint8_t, so both clipping - 1 and clipping must lie in 0 to 255: a
    // gain of 256 would wrap to 0 and -1 to 255.
    ASSERT_GT(clipping, 0);
    ASSERT_LE(clipping, 255);
    // Full-scale frames of the loaded song at each gain.
    auto fullScaleFrames = [&](int gain) {
        packer::PackOptions options;
        options.gain = static_cast<uint8_t>(gain);
        const packer::PackResult packed = packer::packXm(xm, options);
        Song* song = loadSong(packed.image.data());
        int count = 0;
        for (int i = 0; i < song->instrumentCount; ++i)
            for (uint32_t s = 0; s < song->instruments[i].sampleCount; ++s) {
                const Sample& sample = *song->instruments[i].samples[s];
                for (uint32_t f = 0; f < sample.length; ++f)
                    count += sample.data[f] == 32767 || sample.data[f] == -32768;
            }
        freeSong(song);
        return std::pair{count, packed.notes};
    };
    const auto [below, belowNotes] = fullScaleFrames(clipping - 1);
    const auto [at, atNotes] = fullScaleFrames(clipping);
    // The counts are compared instead of testing for zero below, since a sample may hold
    // full-scale frames before clipping starts.
    EXPECT_LT(below, at);
    // Gives the first clipping note, or an empty string when there is none.
    auto clipNote = [](const std::vector<std::string>& notes) {
        for (const std::string& n : notes)
            if (n.find(" clips: ") != std::string::npos) return n;
        return std::string();
    };
    EXPECT_EQ(clipNote(belowNotes), "");
    // rfind with position 0 matches only at the start, which makes this a prefix test; the peak's
    // digits after the point are left open.
    EXPECT_EQ(clipNote(atNotes).rfind("--gain " + std::to_string(clipping) + " clips: the loudest sample passes full "
                                      "scale from --gain " + std::to_string(clipping) + " on (its peak is 0.", 0),
              0u)
        << clipNote(atNotes);
}

// Each case breaks one limit of the packed format in a fresh small module and expects the exact
// message. The module goes to the packer from memory, without a trip through a file.
TEST(PackXm, RefusesWhatThePackedFormatCannotHold) {
    struct Case {
        const char* what;
        std::function<void(XmModule&)> change;
        std::string message;
    };
    // Cell 5 in the note case is row 2, channel 1, as 5 = 2 * 2 + 1 with two channels.
    const Case cases[] = {
        {"amiga", [](XmModule& m) { m.flags = 0; },
         "Amiga frequency table (flags bit 0 clear): the packed format plays only the linear table; --linear "
         "packs it with linear periods, where slides and vibrato sound different"},
        {"33 channels", [](XmModule& m) { m.channelCount = 33; },
         "33 channels: the packed format holds 1 to 32 channels"},
        {"0 channels", [](XmModule& m) { m.channelCount = 0; }, "0 channels: the packed format holds 1 to 32 channels"},
        {"256 orders",
         [](XmModule& m) {
             m.songLength = 256;
             m.orders.assign(256, 0);
         },
         "song length 256: the packed format holds 1 to 255 orders"},
        {"0 orders", [](XmModule& m) { m.songLength = 0; }, "song length 0: the packed format holds 1 to 255 orders"},
        {"tempo", [](XmModule& m) { m.speed = 256; }, "default tempo 256: the packed format holds 0 to 255"},
        {"bpm 0", [](XmModule& m) { m.bpm = 0; }, "default BPM 0: the packed format holds 1 to 255"},
        {"257 rows",
         [](XmModule& m) {
             m.patterns[2].rows = 257;
             // 257 rows of 2 channels need 514 cells; the resize keeps the cell list in step with
             // the row count.
             m.patterns[2].cells.resize(514);
         },
         "pattern 2 has 257 rows: the packed format holds 1 to 256"},
        {"0 rows",
         [](XmModule& m) {
             m.patterns[1].rows = 0;
         },
         "pattern 1 has 0 rows: the packed format holds 1 to 256"},
        {"note 98", [](XmModule& m) { m.patterns[0].cells[5].note = 98; },
         "pattern 0 row 2 channel 1: note 98, notes are 0 to 96 and 97 (key-off)"},
        {"256 patterns",
         [](XmModule& m) {
             // 255 patterns still fit, with indices 0 to 254. An order naming 255 calls for an
             // added empty pattern, and that one breaks the limit.
             m.patterns.resize(255, m.patterns[1]);
             m.orders[3] = 255;  // missing: needs an added pattern, the 256th
         },
         "256 patterns: the packed format holds at most 255"},
        {"17 played samples",
         [](XmModule& m) {
             // n % 17 over 96 keys reaches samples 0 to 16, so none can be dropped as unplayed to
             // get down to 16.
             m.instruments[1].samples.resize(17, m.instruments[1].samples[1]);
             for (int n = 0; n < 96; ++n) m.instruments[1].keymap[n] = static_cast<uint8_t>(n % 17);
         },
         "instrument 2 plays 17 samples: the packed format holds at most 16 samples per instrument"},
        {"13 points", [](XmModule& m) { m.instruments[0].volume.pointCount = 13; },
         "instrument 1 volume envelope has 13 points: at most 12"},
        {"loop start not a point",
         [](XmModule& m) {
             // Four points have indices 0 to 3. A loop start outside them is refused, while a
             // sustain or loop end point outside them is dropped with a note.
             m.instruments[0].volume.loopStart = 4;
         },
         "instrument 1 volume envelope: loop start point 4 of 4 points is not a point"},
        {"fade-out", [](XmModule& m) { m.instruments[0].fadeout = 40000; },
         "instrument 1 fade-out 40000: the packed format holds 0 to 32767"},
        {"stereo", [](XmModule& m) { m.instruments[1].samples[1].type |= 0x20; },
         "instrument 2 sample 1 is a stereo sample: the packed format holds mono samples only"},
    };
    for (const Case& c : cases) {
        XmModule m = test::smallXm();
        c.change(m);
        const packer::PackResult r = packer::packXm(m, {});
        EXPECT_EQ(r.error, c.message) << c.what;
        EXPECT_TRUE(r.image.empty()) << c.what;
    }
}

// Checks the refusal first, then the same module with linearPeriods set, then that the option does
// nothing to an XM already on the linear table.
TEST(PackXm, AmigaTablePacksWithLinearPeriodsOnlyOnRequest) {
    const XmModule amiga = throughFile(test::amigaXm());
    ASSERT_EQ(amiga.flags & 1, 0);
    EXPECT_NE(packer::packXm(amiga, {}).error.find("--linear"), std::string::npos);

    packer::PackOptions linear;
    linear.linearPeriods = true;
    const packer::PackResult packed = packer::packXm(amiga, linear);
    ASSERT_EQ(packed.error, "");
    EXPECT_EQ(packed.notes, std::vector<std::string>{
        "Amiga frequency table packed with linear periods: notes keep their pitch; slides and vibrato move by "
        "linear periods (an even step per semitone) in 3 portamento cells (1xx 2xx 3xx 5xx E1x E2x X1x X2x, volume "
        "column Fx); 2 vibrato cells (4xx 6xx, volume column Bx); the auto-vibrato of instrument 2"});
    // Nothing else changes: the module is the one the same XM on the linear table gives.
    XmModule onLinearTable = amiga;
    // Only the table flag differs, so equal images show that the option rewrites no note, cell or
    // sample.
    onLinearTable.flags = 1;
    EXPECT_EQ(packed.image, packer::packXm(onLinearTable, {}).image);

    // The option leaves a module on the linear table alone.
    const packer::PackResult already = packer::packXm(onLinearTable, linear);
    EXPECT_TRUE(already.notes.empty());
    EXPECT_EQ(already.image, packed.image);

    XmModule still = test::smallXm();
    still.flags = 0;
    // Depth 0 alone silences the auto-vibrato of instrument 2, though its sweep and rate stay set;
    // then nothing is left for the note to count.
    still.instruments[1].vibratoDepth = 0;
    EXPECT_EQ(packer::packXm(still, linear).notes,
              std::vector<std::string>{"Amiga frequency table packed with linear periods: notes keep their pitch; "
                                       "nothing slides or vibrates, so it plays as written"});
}

// The counterpart of the refusals: each change has a form the packed format can hold, so packing
// succeeds with one note and check looks at what was stored.
TEST(PackXm, ConvertsWhatHasAFaithfulForm) {
    struct Case {
        const char* what;
        std::function<void(XmModule&)> change;
        std::string note;
        std::function<void(const packer::PackedModuleDescription&)> check;
    };
    const Case cases[] = {
        {"restart past the end", [](XmModule& m) { m.restartPosition = 4; },
         "restart position 4 is past the song's 4 orders: play restarts at 0",
         [](const packer::PackedModuleDescription& m) { EXPECT_EQ(m.restartPosition, 0); }},
        {"missing pattern", [](XmModule& m) { m.orders[1] = 7; },
         "order entries naming a missing pattern play the added empty pattern 3",
         [](const packer::PackedModuleDescription& m) {
             // Only the entry naming pattern 7 is redirected; the added pattern takes index 3,
             // after the existing 0 to 2.
             EXPECT_EQ(m.orders, (std::vector<uint8_t>{0, 3, 0, 2}));
             ASSERT_EQ(m.patterns.size(), 4u);
             EXPECT_TRUE(m.patterns[3].empty);
             EXPECT_EQ(m.patterns[3].rows, 64);
         }},
        {"unplayed samples beyond 16",
         [](XmModule& m) {
             // Twenty samples, but the keymap plays 0 and 19 alone. Relative note 7 marks sample
             // 19 so that it can be recognised after the others are dropped.
             auto& inst = m.instruments[1];
             inst.samples.resize(20, inst.samples[1]);
             inst.samples[19].relativeNote = 7;
             for (int n = 0; n < 96; ++n) inst.keymap[n] = n < 60 ? 0 : 19;
         },
         "instrument 2: 18 of its 20 samples are never played and were dropped",
         [](const packer::PackedModuleDescription& m) {
             // Two samples remain, and the keymap follows: old sample 19 is now 1, so key 95
             // points to 1.
             const auto& inst = m.instruments[1];
             ASSERT_EQ(inst.samples.size(), 2u);
             EXPECT_EQ(inst.samples[1].relativeNote, 7);
             EXPECT_EQ(inst.keymap[0], 0);
             EXPECT_EQ(inst.keymap[95], 1);
         }},
        {"sustain never reached", [](XmModule& m) { m.instruments[0].volume.sustainPoint = 9; },
         "instrument 1 volume envelope: sustain point 9 of 4 points is never reached, sustain dropped",
         [](const packer::PackedModuleDescription& m) {
             // 7 less the sustain bit 2 leaves 5, and the point goes back to 0.
             EXPECT_EQ(m.instruments[0].volumeEnvelopeFlags, 5);
             EXPECT_EQ(m.instruments[0].volumeSustainPoint, 0);
         }},
        {"loop end never reached", [](XmModule& m) { m.instruments[0].volume.loopEnd = 4; },
         "instrument 1 volume envelope: loop end point 4 of 4 points is never reached, loop dropped",
         [](const packer::PackedModuleDescription& m) { EXPECT_EQ(m.instruments[0].volumeEnvelopeFlags, 3); }},
        {"one-point envelope",
         [](XmModule& m) {
             m.instruments[1].panning.pointCount = 1;
         },
         "instrument 2 panning envelope has 1 point: played as off",
         [](const packer::PackedModuleDescription& m) {
             // The panning flags were 3; with one point both the on bit and the sustain bit are
             // cleared.
             EXPECT_EQ(m.instruments[1].panningEnvelopeFlags, 0);
             EXPECT_EQ(m.instruments[1].panningSustainPoint, 0);
         }},
        {"zero-length loop", [](XmModule& m) { m.instruments[0].samples[0].loopLength = 0; },
         "instrument 1 sample 0: loop of 0 frames from 100 in 600 frames holds nothing, played without loop",
         [](const packer::PackedModuleDescription& m) {
             // A loop with nothing in it clears start and end as well as the type, so the old
             // start of 100 does not stay behind.
             const auto& s = m.instruments[0].samples[0];
             EXPECT_EQ(s.type, 0);
             EXPECT_EQ(s.loopStart, 0u);
             EXPECT_EQ(s.loopEnd, 0u);
         }},
        {"loop past the end", [](XmModule& m) { m.instruments[0].samples[0].loopLength = 900; },
         "instrument 1 sample 0: loop end 1000 cut to the sample's end 600",
         [](const packer::PackedModuleDescription& m) { EXPECT_EQ(m.instruments[0].samples[0].loopEnd, 600u); }},
        {"loop kind 3", [](XmModule& m) { m.instruments[0].samples[0].type = 3; },
         "instrument 1 sample 0: loop kind 3 played as forward",
         [](const packer::PackedModuleDescription& m) { EXPECT_EQ(m.instruments[0].samples[0].type, 1); }},
        {"volume 80", [](XmModule& m) { m.instruments[1].samples[1].volume = 80; },
         "instrument 2 sample 1: volume 80 lowered to 64",
         [](const packer::PackedModuleDescription& m) { EXPECT_EQ(m.instruments[1].samples[1].volume, 64); }},
        {"empty sample",
         [](XmModule& m) {
             // Type and loop length are set on a sample without frames, which draws the loop note;
             // the sample itself stays in its slot without a chunk.
             m.instruments[1].samples[1].frames.clear();
             m.instruments[1].samples[1].type = 1;
             m.instruments[1].samples[1].loopLength = 10;
         },
         "instrument 2 sample 1: loop of 10 frames from 0 in 0 frames holds nothing, played without loop",
         [](const packer::PackedModuleDescription& m) {
             const auto& s = m.instruments[1].samples[1];
             EXPECT_FALSE(s.hasChunk);
             EXPECT_EQ(s.type, 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        XmModule m = test::smallXm();
        c.change(m);
        const packer::PackResult r = packer::packXm(m, {});
        ASSERT_EQ(r.error, "");
        // Exactly one note shows that the change set off no other conversion, and makes notes[0]
        // valid.
        ASSERT_EQ(r.notes.size(), 1u);
        EXPECT_EQ(r.notes[0], c.note);
        EXPECT_EQ(checkModule(r.image.data(), r.image.size()), "");
        const tools::PackedReadResult back = tools::readPackedModule(r.image.data(), r.image.size());
        ASSERT_EQ(back.error, "");
        // The check sees the module as read from the image. An ASSERT in it leaves only that
        // function, so the loop goes on with the next case.
        c.check(back.module);
    }
}

}  // namespace
}  // namespace gf
