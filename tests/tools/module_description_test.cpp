/*
 * Checks the text that describeModule writes for a packed module, using a small fixture packed on
 * the spot and the embedded song. Expected pieces are mostly searched for in the whole text, so
 * their order and the pattern or instrument they stand under are not tested. Damaged images, made
 * by cutting or overwriting copies of the fixture, must still give a text: what could be read,
 * where reading stopped and the first problem. For random damage the verdict is held against
 * loadSongChecked, which judges the same bytes.
 */
#include "tools/pack/module_description.h"

#include <gtest/gtest.h>

#include <random>

#include "data/embedded_song.h"
#include "packer/xm_packer.h"
#include "song/loader.h"
#include "tools/fixtures/xm_fixture.h"
#include "tools/pack/packed_reader.h"

namespace gf {
namespace {

// Packs the fixture afresh on each call, so a test may damage its copy freely. A packing error is
// recorded with EXPECT, since gtest's ASSERT macros cannot be used in a function that returns a
// value.
std::vector<uint8_t> smallModule() {
    const packer::PackResult packed = packer::packXm(test::smallXm(), {});
    EXPECT_EQ(packed.error, "");
    return packed.image;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(DescribeModule, SaysWhatTheModuleHolds) {
    const std::vector<uint8_t> image = smallModule();
    const std::string text = tools::describeModule(image.data(), image.size(), false);
    // Each piece must match character for character, newlines included where given. An A-law chunk
    // is 11 bytes longer than its frame count: 600 frames give 611 bytes, 300 give 311.
    const std::string lines[] = {
        "Module: " + std::to_string(image.size()) + " bytes\n",
        "Header: header size 15, song length 4, restart position 1, 2 channels, 3 patterns, 3 instruments, "
        "speed 4, BPM 140\n",
        "Orders (4 played):\n  0 1 0 2\n",
        "  1: 64 rows, empty\n",
        "  2: 256 rows, ",
        "  1: 1 sample, fade-out 256, vibrato type 0 sweep 0 depth 0 rate 0\n",
        "     volume envelope: on, sustain at point 1, loop points 1..2, 4 points (0,64) (10,32) (20,48) (40,0)\n",
        "     panning envelope: off, 0 points\n",
        "     sample 0: A-law, chunk 611 bytes, 600 frames, gain 0, cross-fade 0%, forward loop 100..500, "
        "volume 48, finetune -16, panning 96, relative note 12\n",
        "     keymap: C-0..B-4 0, C-5..B-7 1\n",
        "     sample 0: A-law, chunk 1011 bytes, 1000 frames, gain 0, cross-fade 0%, ping-pong loop 200..700",
        "     sample 1: A-law, chunk 311 bytes, 300 frames, gain 0, cross-fade 0%, no loop, volume 64, finetune 0, "
        "panning 128, relative note -5\n",
        "  3: 0 samples\n",
        "Keeps every limit of the format.\n",
    };
    for (const std::string& line : lines) EXPECT_TRUE(has(text, line)) << "missing: " << line << "\nin:\n" << text;
    EXPECT_FALSE(has(text, " | ")) << "rows only on request";
}

// Row numbers are in hexadecimal: FF is the last row of the 256-row pattern. A cell shows note,
// instrument, volume and effect, with dots or dashes for what is absent and === where the note
// column holds a key-off.
TEST(DescribeModule, RowsOnRequest) {
    const std::vector<uint8_t> image = smallModule();
    const std::string text = tools::describeModule(image.data(), image.size(), true);
    EXPECT_TRUE(has(text, "    00 | C-4 01 40 F03 | --- .. .. ... |\n"));
    EXPECT_TRUE(has(text, "    01 | --- .. .. ... | F-2 02 .. ... |\n"));
    EXPECT_TRUE(has(text, "    02 | === .. .. ... | --- .. .. ... |\n"));
    EXPECT_TRUE(has(text, "    04 | --- .. .. ... | --- .. 1F A20 |\n"));
    EXPECT_TRUE(has(text, "    07 | --- .. .. ... | G-6 02 .. K00 |\n"));
    EXPECT_TRUE(has(text, "    FF | --- .. .. ... | C-1 03 .. ... |\n"));
}

TEST(DescribeModule, NamesTheFirstProblem) {
    std::vector<uint8_t> image = smallModule();
    image[6] = 33;  // channelCount
    std::string text = tools::describeModule(image.data(), image.size(), false);
    EXPECT_TRUE(has(text, "First problem: ")) << text;
    EXPECT_TRUE(has(text, "channelCount")) << text;

    image = smallModule();
    // Instrument 3 has no samples, so a cut of 100 bytes from the end lands in the last chunk
    // before it, that of instrument 2 sample 1.
    image.resize(image.size() - 100);
    text = tools::describeModule(image.data(), image.size(), false);
    EXPECT_TRUE(has(text, "Unreadable past this point: instrument 2 sample 1 chunk data at offset ")) << text;
    EXPECT_TRUE(has(text, "First problem: ")) << text;
}

TEST(DescribeModule, ShowsOnlyWhatWasRead) {
    // Nothing read: no header of defaults, only the size and the reason.
    std::string text = tools::describeModule(nullptr, 0, false);
    // rfind with position 0 can match only at the very start, so this tests that the text begins
    // with these lines.
    EXPECT_EQ(text.rfind("Module: 0 bytes\nUnreadable past this point: headerSize at offset 0: needs 4 bytes", 0), 0u)
        << text;
    for (const char* part : {"Header:", "Orders", "Patterns:", "Instruments:"}) EXPECT_FALSE(has(text, part)) << part;

    // Cut inside pattern 2: the header with the counts it declares, patterns 0 and 1, and no instruments.
    const std::vector<uint8_t> good = smallModule();
    // Finds the shortest prefix whose read error names pattern 2, so the test needs no offset that
    // would change with the fixture. Ten bytes more still end inside that pattern; the ASSERT
    // catches a search that ran to the end.
    size_t cut = 0;
    while (cut < good.size() && !tools::readPackedModule(good.data(), cut).error.starts_with("pattern 2 ")) ++cut;
    ASSERT_LT(cut + 10, good.size());
    text = tools::describeModule(good.data(), cut + 10, false);
    EXPECT_TRUE(has(text, ", 2 channels, 3 patterns, 3 instruments, ")) << text;
    EXPECT_TRUE(has(text, "Patterns:\n  0: 8 rows, ")) << text;
    EXPECT_TRUE(has(text, "\n  1: 64 rows, empty\n")) << text;
    EXPECT_FALSE(has(text, "  2: ")) << text;
    EXPECT_FALSE(has(text, "Instruments:")) << text;
    EXPECT_TRUE(has(text, "Unreadable past this point: pattern 2 ")) << text;
}

TEST(DescribeModule, AnyBytesAreDescribedWithoutFault) {
    const std::vector<uint8_t> good = smallModule();
    // Each size is below the full one, so every image here is cut and must be reported. Rows are
    // requested to run the row listing on partial patterns too.
    for (size_t size = 0; size < good.size(); size += 7) {
        const std::string text = tools::describeModule(good.data(), size, true);
        EXPECT_TRUE(has(text, "First problem: ")) << size;
    }
    // Each mutation is described as the checked loader judges it: kept limits for what it
    // loads, the first problem for what it refuses.
    std::mt19937 rng(8);
    // The fixed seed gives the same 500 images on every run, so a failing round number can be
    // reproduced. The count shows after the loop that neither branch went untested.
    int accepted = 0;
    for (int round = 0; round < 500; ++round) {
        std::vector<uint8_t> image = good;
        // Three draws may hit the same position or write the value already there, so fewer than
        // three bytes may differ.
        for (int k = 0; k < 3; ++k) image[rng() % image.size()] = static_cast<uint8_t>(rng());
        const std::string text = tools::describeModule(image.data(), image.size(), false);
        const LoadResult loaded = loadSongChecked(image.data(), image.size());
        if (loaded.song != nullptr) {
            ++accepted;
            EXPECT_TRUE(has(text, "Keeps every limit of the format.\n")) << round << "\n" << text;
            EXPECT_FALSE(has(text, "Unreadable")) << round << "\n" << text;
            freeSong(loaded.song);
        } else {
            EXPECT_TRUE(has(text, "First problem: ")) << round << ": " << loaded.error << "\n" << text;
        }
    }
    // Both kinds came up.
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 500);
}

TEST(DescribeModule, TheEmbeddedSong) {
    const std::vector<uint8_t> image = embeddedSongImage();
    const std::string text = tools::describeModule(image.data(), image.size(), false);
    EXPECT_TRUE(has(text, "Module: " + std::to_string(image.size()) + " bytes\n"));
    EXPECT_TRUE(has(text, "Keeps every limit of the format.\n")) << text;
    EXPECT_FALSE(has(text, "Unreadable")) << text;
}

}  // namespace
}  // namespace gf
