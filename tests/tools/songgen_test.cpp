// The song generator's score reader, arranger and synthesis.
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

#include "tools/songgen/score.h"
#include "tools/songgen/synth.h"

namespace {

using namespace gf::tools;
namespace packer = gf::packer;

const packer::CellDescription& cellAt(const Score& s, int pattern, int row, Part part) {
    return s.patterns[static_cast<size_t>(pattern)].cells[static_cast<size_t>(row) * kPartCount + part];
}

TEST(SongScore, NoteNames) {
    EXPECT_EQ(noteNumber("C0"), 1);
    EXPECT_EQ(noteNumber("C4"), 49);
    EXPECT_EQ(noteNumber("C#4"), 50);
    EXPECT_EQ(noteNumber("Db4"), 50);
    EXPECT_EQ(noteNumber("Cb4"), 60);  // a flat wraps within the octave's pitch classes
    EXPECT_EQ(noteNumber("B7"), 96);
    EXPECT_EQ(noteNumber("H4"), 0);
    EXPECT_EQ(noteNumber("C8"), 0);
    EXPECT_EQ(noteNumber("C"), 0);
}

TEST(SongScore, ArrangesNotesStylesAndTheSongsEffects) {
    const Score s = arrangeScore(
        "rows 64 24 12   # two bars a pattern\n"
        "tempo 3 113\n"
        "orders 0 0\n"
        "kit k 9 48 h 11 30\n"
        "pattern 0\n"
        "  chords Dm | A7\n"
        "  lead 1 40 : D5/6 pE5/2 F#5/4@20 | A5/12~>\n"
        "  bass oom 5 50\n"
        "  chord pahpah 8 28\n"
        "  drums 32 : k...h...h...\n");
    ASSERT_EQ(s.patterns.size(), 1u);
    EXPECT_EQ(s.patterns[0].rows, 64);
    EXPECT_EQ(cellAt(s, 0, 0, kLead).note, noteNumber("D5"));
    EXPECT_EQ(cellAt(s, 0, 0, kLead).volume, 0x10 + 40);
    EXPECT_EQ(cellAt(s, 0, 6, kLead).effect, 3);   // slides into E5
    EXPECT_EQ(cellAt(s, 0, 8, kLead).volume, 0x10 + 20);
    EXPECT_EQ(cellAt(s, 0, 12, kLead).note, noteNumber("A5"));
    EXPECT_EQ(cellAt(s, 0, 16, kLead).effect, 4);  // vibrato after the first beat
    EXPECT_EQ(cellAt(s, 0, 13, kLead).volume, 0x61);  // fading
    EXPECT_EQ(cellAt(s, 0, 0, kBass).note, noteNumber("D2"));
    EXPECT_EQ(cellAt(s, 0, 12, kBass).note, noteNumber("A1"));
    // Beats two and three of the D minor bar: an arpeggio 037, released before the next beat.
    EXPECT_EQ(cellAt(s, 0, 4, kChord).note, noteNumber("D4"));
    EXPECT_EQ(cellAt(s, 0, 5, kChord).param, 0x37);
    EXPECT_EQ(cellAt(s, 0, 7, kChord).note, 97);
    EXPECT_EQ(cellAt(s, 0, 16, kChord).param, 0x4A);  // A7: third and seventh
    EXPECT_EQ(cellAt(s, 0, 12, kDrums).instrument, 9);
    EXPECT_EQ(cellAt(s, 0, 12, kDrums).volume, 0x10 + 48 * 32 / 64);
    // The first row sets speed and tempo; the last played row breaks to the next pattern.
    EXPECT_EQ(cellAt(s, 0, 0, kDrums).effect, 0xF);
    EXPECT_EQ(cellAt(s, 0, 0, kDrums).param, 3);
    EXPECT_EQ(cellAt(s, 0, 0, kPad).param, 113);
    EXPECT_EQ(cellAt(s, 0, 23, kDrums).effect, 0xD);
    for (int row = 24; row < 64; ++row)
        for (int part = 0; part < kPartCount; ++part) EXPECT_EQ(cellAt(s, 0, row, static_cast<Part>(part)).note, 0);
}

TEST(SongScore, MistakesNameTheirLine) {
    const std::string head = "rows 64 24 12\norders 0\npattern 0\n  chords Dm | Dm\n";
    const struct {
        std::string body;
        std::string message;
    } cases[] = {
        {"  lead 1 40 : D5/6 E5/4 | F5/12\n", "line 5: bar line at row 10"},
        {"  lead 1 40 : D5/12 | F5/16\n", "line 5: notes run past the end"},
        {"  lead 1 40 : H5/12\n", "line 5: not a note: 'H5/12'"},
        {"  lead 1 40 : D5/4x\n", "line 5: unknown modifier"},
        {"  chord pahpah 8 28\n  fx chord 4 A01\n", "line 6: two effects in one cell"},
        {"  bass hum 5 40\n", "line 5: bass styles"},
        {"  chords Dm | Xm\n  bass oom 5 40\n", "line 3: not a chord: 'Xm'"},
        {"  bass oom 5 40\n  chords Dm\n", "needs 2 chords"},
        {"  tuba 1 40 : D5/4\n", "line 5: unknown part 'tuba'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        try {
            arrangeScore(head + c.body);
            ADD_FAILURE() << "accepted";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    EXPECT_THROW(arrangeScore("orders 1\npattern 0\n"), std::runtime_error);  // order names a missing pattern
    EXPECT_THROW(arrangeScore("orders 0\npattern 1\n"), std::runtime_error);  // pattern 0 missing
}

Recipe toneRecipe() {
    return parseRecipes(
        "instrument 3 test\n"
        "  synth tone\n"
        "  period 32\n  cycles 2\n  attack 256\n"
        "  partials 1 0.5\n  fm 3.5 1 2 0.3 100\n  ring 2.76 0.4 50\n  noise 0.2 80 0.5\n"
        "  peak 20000\n  envelope 0,64 10,32\n  volume 40\n")[0];
}

TEST(SongSynth, ToneLoopsWholeCyclesFromAClickFreeJoin) {
    const SynthesisedSample s = synthesise(toneRecipe());
    ASSERT_EQ(s.frames.size(), 256u + 64u);
    EXPECT_EQ(s.loopStart, 256u);
    EXPECT_EQ(s.loopEnd, 320u);
    EXPECT_NEAR(s.fundamentalHz, 8363.0 / 32, 1e-9);
    int peak = 0;
    for (int16_t v : s.frames) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_EQ(peak, 20000);
    // The sound entering the loop continues as the loop does after its wrap: the frame before the
    // loop start is close to the loop's last frame (both precede the loop's first frame).
    EXPECT_NEAR(s.frames[255], s.frames[319], 400);
    // A second synthesis gives the same frames: no hidden state, noise from a fixed seed.
    EXPECT_EQ(synthesise(toneRecipe()).frames, s.frames);
}

TEST(SongSynth, DrumsPlayOnceAndEndQuietly) {
    for (const char* text : {"instrument 9 k\n  synth kick\n  frames 800\n",
                             "instrument 10 s\n  synth noise\n  frames 600\n  body 180 0.3 100\n"}) {
        const SynthesisedSample s = synthesise(parseRecipes(text)[0]);
        EXPECT_EQ(s.loopEnd, 0u);
        EXPECT_EQ(s.fundamentalHz, 0);
        EXPECT_EQ(s.frames.back(), 0);
    }
}

TEST(SongSynth, RecipeMistakes) {
    EXPECT_THROW(parseRecipes("  synth tone\n"), std::runtime_error);
    EXPECT_THROW(parseRecipes("instrument 1 a\n  synth organ\n"), std::runtime_error);
    EXPECT_THROW(parseRecipes("instrument 1 a\n  envelope 0,64\n  synth tone\n"), std::runtime_error);
    EXPECT_THROW(parseRecipes("instrument 1 a\n"), std::runtime_error);  // no synth
    EXPECT_THROW(parseRecipes("instrument 1 a\n  synth tone\n  period x\n"), std::runtime_error);
}

}  // namespace
