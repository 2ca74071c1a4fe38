/*
 * Checks that the module checker accepts a module full of legal oddities and answers one broken
 * limit with one exact message. The hand-built cases start from the same description, which a case
 * may edit before it is written to bytes; the bytes may then be patched at offsets the writer
 * reports in a ModuleLayout. checkModule returns an empty string for acceptance and the message
 * otherwise, and loadSongChecked has to agree with it. Messages are compared whole, so changed
 * wording, a changed order of checks or a changed base module shows up here.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "data/embedded_song.h"
#include "packer/module_writer.h"
#include "song/little_endian.h"
#include "song/loader.h"
#include "song/module_check.h"
#include "tests/module_builders.h"

namespace gf {
namespace {

using packer::InstrumentDescription;
using packer::ModuleLayout;
using packer::PackedModuleDescription;
using packer::PatternDescription;
using packer::SampleDescription;

using test::rowsPattern;

// Overwrites four existing bytes and leaves the image's size alone. There is no bounds check, so
// at + 4 must not exceed image.size().
void put32(std::vector<uint8_t>& image, size_t at, uint32_t v) { writeU32(image.data() + at, v); }

// Uses one source byte per frame, so frames is also the sourceBytes value: alaw(10) makes a chunk
// of 11 head bytes plus 10, length 21. The loop fields count frames, not bytes.
SampleDescription alaw(uint32_t frames, uint8_t type = 0, uint32_t loopStart = 0, uint32_t loopEnd = 0) {
    return test::alawSample(std::vector<uint8_t>(frames, 0x55), type, loopStart, loopEnd);
}

// A sound module using everything the reader defines, including the things the check must accept:
// instrument bytes above 128, a header length other than 7, an empty pattern, raw cells, a short
// order table, a sample without a loop whose loop fields are nonsense, a sample of length 0,
// envelopes that are off with indexes beyond their points, and instruments without samples.
PackedModuleDescription soundModule() {
    // The reject cases index into these vectors and quote their numbers, so a changed pattern,
    // instrument or sample must be matched there. Some also rely on the last instrument's chunk
    // ending the image.
    PackedModuleDescription m;
    m.channelCount = 2;
    // Must stay below the song length, which is 4 for the four orders below. The restart case sets
    // it to 4, the first refused value.
    m.restartPosition = 1;
    m.orders = {0, 1, 2, 1};
    // Stored after the played entries. 7 and 200 are not below the pattern count of 3, yet the
    // module is sound because that limit covers played positions alone.
    m.unplayedOrders = {7, 200};
    PatternDescription masked = rowsPattern(4);
    // With two channels, cell 3 is row 1 channel 1. Its note lies 18 bytes into the pattern: 7
    // header bytes, 6 for cell 0 (mask and five fields), 3 for cell 1 (mask and two fields), 1 for
    // the blank cell and 1 for its own mask. Changing the fields set in cells 0 to 2 moves that
    // offset.
    masked.cells = {{49, 1, 0x40, 0x0F, 3}, {97, 200, 0, 0, 0}, {}, {1, 3, 0x10, 0x0E, 0x62}};
    // This value does not move the cells, which still start 7 bytes into the pattern.
    masked.headerLength = 1234;
    PatternDescription empty = rowsPattern(64);
    empty.empty = true;
    PatternDescription raw = rowsPattern(2);
    // Raw cells take five bytes each without a mask, so the note of cell 1 lies at 7 + 5 = 12.
    raw.rawCells = true;
    raw.cells = {{0, 255, 0, 0, 0}, {96, 2, 0x20, 8, 0x80}};
    m.patterns = {masked, empty, raw};

    InstrumentDescription looped;
    // In the first sample, a loopStart of 41 passes loopEnd 40 but stays inside the 64 frames, so
    // a case can break their order alone. The second sample's loop ends exactly at its 10 frames,
    // which makes loopEnd 11 the first value too high.
    looped.samples = {alaw(64, 1, 8, 40), alaw(10, 2, 0, 10)};
    looped.volumePointCount = 3;
    looped.volumeEnvelopeFlags = 7;
    looped.volumeSustainPoint = 1;
    looped.volumeLoopStart = 0;
    looped.volumeLoopEnd = 2;
    looped.panningPointCount = 12;  // off: its indexes carry nothing
    // Bit 0 is clear, so the envelope is off and a sustain point of 200 is accepted. With that bit
    // set, the same index would be refused.
    looped.panningEnvelopeFlags = 6;
    looped.panningSustainPoint = 200;
    looped.fadeout = 32767;
    InstrumentDescription bare;
    InstrumentDescription mixed;
    // Without a chunk the sample has length 0, and then its loop fields must be 0 as well. Other
    // type bits may be set, as bits 0 and 4 are here.
    SampleDescription silent;
    silent.hasChunk = false;
    silent.type = 0x11;  // bits 1 and 2 clear
    // The middle sample does not loop, so a loop start of 900 in 16 frames, past its own loop end
    // of 3, is still accepted.
    mixed.samples = {silent, alaw(16, 0, 900, 3), alaw(0)};
    mixed.volumePointCount = 1;  // switched off by the loader: indexes carry nothing
    mixed.volumeEnvelopeFlags = 3;
    mixed.volumeSustainPoint = 9;
    InstrumentDescription padded;
    padded.headerSize = 230;
    padded.samples = {alaw(5, 3, 0, 5)};
    m.instruments = {looped, bare, mixed, padded};
    return m;
}

TEST(CheckModule, AcceptsWhatTheReaderDefines) {
    const std::vector<uint8_t> image = packer::writeModule(soundModule());
    EXPECT_EQ(checkModule(image.data(), image.size()), "");
    LoadResult loaded = loadSongChecked(image.data(), image.size());
    // Has to stop the test on a null song, because the next line reads through the pointer.
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    // This cell was written with instrument byte 200, which passes the check and is loaded as 0.
    EXPECT_EQ(loaded.song->patterns[0].cells[1].instrument, 0);
    freeSong(loaded.song);
}

TEST(CheckModule, AcceptsTheEmbeddedSong) {
    const std::vector<uint8_t> image = embeddedSongImage();
    EXPECT_EQ(checkModule(image.data(), image.size()), "");
}

// One broken limit and the message it must give. Either edit or patch may be null. A case should
// break a single limit, because only one message is compared. The expected text is a function
// since most offsets are known only once the module has been written.
struct RejectCase {
    const char* name;
    std::function<void(PackedModuleDescription&)> edit;                                  // on the description
    std::function<void(std::vector<uint8_t>&, const ModuleLayout&)> patch;  // then on the image
    std::function<std::string(const ModuleLayout&)> expected;                // the whole message
};

std::string at(const std::string& where, size_t offset, const std::string& what) {
    return where + " at offset " + std::to_string(offset) + ": " + what;
}

const std::vector<RejectCase>& rejectCases() {
    using L = const ModuleLayout&;
    using Image = std::vector<uint8_t>&;
    // Built on the first call and kept, so the returned reference stays valid. Header cases use
    // fixed offsets: the order table starts at byte 11, so order position 3 lies at 11 + 3 = 14.
    // By the same sum, headerSize 11 means an empty table and 267 one of 256 entries.
    static const std::vector<RejectCase> cases = {
        {"headerSize below 11", nullptr, [](Image i, L) { put32(i, 0, 10); },
         [](L) { return at("module header", 0, "headerSize 10 (allowed: 11..267)"); }},
        {"headerSize above 267", nullptr, [](Image i, L) { put32(i, 0, 268); },
         [](L) { return at("module header", 0, "headerSize 268 (allowed: 11..267)"); }},
        {"songLength 0", nullptr, [](Image i, L) { i[4] = 0; },
         [](L) { return at("module header", 4, "songLength 0 (allowed: 1..255)"); }},
        {"restartPosition", [](PackedModuleDescription& m) { m.restartPosition = 4; }, nullptr,
         [](L) { return at("module header", 5, "restartPosition 4 is not below songLength 4 (allowed: 0..3)"); }},
        {"channelCount 0", [](PackedModuleDescription& m) { m.channelCount = 0; }, nullptr,
         [](L) { return at("module header", 6, "channelCount 0 (allowed: 1..32)"); }},
        {"channelCount 33", [](PackedModuleDescription& m) { m.channelCount = 33; }, nullptr,
         [](L) { return at("module header", 6, "channelCount 33 (allowed: 1..32)"); }},
        {"played order entry", [](PackedModuleDescription& m) { m.orders[3] = 3; }, nullptr,
         [](L) { return at("order position 3", 14, "entry pattern 3 (allowed: below patternCount 3)"); }},
        {"order position beyond the table",
         [](PackedModuleDescription& m) {
             // Drops the patterns and orders of the sound module. The patch then sets songLength
             // to 1, so position 0 is played though the table has no entry for it; it reads as 0,
             // and 0 is not below patternCount 0.
             m = PackedModuleDescription{};
             m.orders = {};
         },
         [](Image i, L) { i[4] = 1; },
         [](L) {
             // Spelled out without at(), since an entry outside the table has no byte whose offset
             // could be named.
             return std::string("order position 0 (beyond the 0-entry order table, read as 0): entry pattern 0 "
                                "(allowed: below patternCount 0)");
         }},
        {"note in mask form", [](PackedModuleDescription& m) { m.patterns[0].cells[3].note = 98; }, nullptr,
         [](L l) { return at("pattern 0 row 1 channel 1", l.patterns[0] + 18, "note 98 (allowed: 0..97)"); }},
        {"note in raw form", [](PackedModuleDescription& m) { m.patterns[2].cells[1].note = 127; }, nullptr,
         [](L l) { return at("pattern 2 row 0 channel 1", l.patterns[2] + 12, "note 127 (allowed: 0..97)"); }},
        {"sampleCount", [](PackedModuleDescription& m) { m.instruments[2].samples.resize(17, alaw(1)); }, nullptr,
         [](L l) { return at("instrument 3", l.instruments[2] + 4, "sampleCount 17 (allowed: 0..16)"); }},
        {"volumePointCount", [](PackedModuleDescription& m) { m.instruments[0].volumePointCount = 13; }, nullptr,
         [](L l) { return at("instrument 1", l.instruments[0] + 202, "volumePointCount 13 (allowed: 0..12)"); }},
        {"panningPointCount", [](PackedModuleDescription& m) { m.instruments[3].panningPointCount = 255; }, nullptr,
         [](L l) { return at("instrument 4", l.instruments[3] + 203, "panningPointCount 255 (allowed: 0..12)"); }},
        {"volumeSustainPoint", [](PackedModuleDescription& m) { m.instruments[0].volumeSustainPoint = 3; }, nullptr,
         [](L l) {
             // The bound is exclusive: 3 points have indexes 0..2, so 3 is the first one refused.
             return at("instrument 1", l.instruments[0] + 204,
                       "volumeSustainPoint 3 is not below volumePointCount 3 (allowed: below the point count "
                       "while the volume envelope is on)");
         }},
        {"volumeLoopEnd", [](PackedModuleDescription& m) { m.instruments[0].volumeLoopEnd = 9; }, nullptr,
         [](L l) {
             return at("instrument 1", l.instruments[0] + 206,
                       "volumeLoopEnd 9 is not below volumePointCount 3 (allowed: below the point count "
                       "while the volume envelope is on)");
         }},
        {"panningLoopStart",
         [](PackedModuleDescription& m) {
             // Turning the envelope on makes its indexes count, so the sustain point of 200 has to
             // be reset or it would break a limit too. Twelve points then leave 12 as the first
             // bad loop start.
             m.instruments[0].panningEnvelopeFlags = 1;
             m.instruments[0].panningSustainPoint = 0;
             m.instruments[0].panningLoopStart = 12;
         },
         nullptr,
         [](L l) {
             return at("instrument 1", l.instruments[0] + 208,
                       "panningLoopStart 12 is not below panningPointCount 12 (allowed: below the point count "
                       "while the panning envelope is on)");
         }},
        {"fadeout", [](PackedModuleDescription& m) { m.instruments[3].fadeout = 32768; }, nullptr,
         [](L l) { return at("instrument 4", l.instruments[3] + 216, "fadeout 32768 (allowed: 0..32767)"); }},
        {"length-0 sample loopStart", [](PackedModuleDescription& m) { m.instruments[2].samples[0].loopStart = 1; }, nullptr,
         [](L l) { return at("instrument 3 sample 0", l.sampleHeaders[2][0] + 4, "loopStart 1 in a sample of length 0 (allowed: 0)"); }},
        {"length-0 sample loopEnd", [](PackedModuleDescription& m) { m.instruments[2].samples[0].loopEnd = 5; }, nullptr,
         [](L l) { return at("instrument 3 sample 0", l.sampleHeaders[2][0] + 8, "loopEnd 5 in a sample of length 0 (allowed: 0)"); }},
        {"length-0 sample type 2", [](PackedModuleDescription& m) { m.instruments[2].samples[0].type = 2; }, nullptr,
         [](L l) {
             return at("instrument 3 sample 0", l.sampleHeaders[2][0] + 14,
                       "type 2 in a sample of length 0 (allowed: bits 1 and 2 clear)");
         }},
        {"length-0 sample type 5", [](PackedModuleDescription& m) { m.instruments[2].samples[0].type = 5; }, nullptr,
         [](L l) {
             // Type 5 sets bits 0 and 2. Bit 0 is allowed, as type 0x11 in the sound module shows,
             // so bit 2 is what gets it refused.
             return at("instrument 3 sample 0", l.sampleHeaders[2][0] + 14,
                       "type 5 in a sample of length 0 (allowed: bits 1 and 2 clear)");
         }},
        {"chunk length below 11", nullptr,
         [](Image i, L l) {
             // Shrinks the last chunk's head into a short, still complete, chunk.
             put32(i, l.sampleHeaders[3][0], 10);
             // The chunk had 11 + 5 = 16 bytes and now claims 10, so 6 go. The image then ends
             // exactly where the chunk does, which rules out a truncated chunk or trailing bytes
             // as the reason for refusal.
             i.resize(i.size() - 6);
         },
         [](L l) {
             return at("instrument 4 sample 0", l.sampleHeaders[3][0],
                       "length 10 is shorter than the 11-byte chunk head (allowed: 11 or more)");
         }},
        {"sourceBytes past the chunk", nullptr, [](Image i, L l) { put32(i, l.chunks[0][1] + 4, 11); },
         [](L l) {
             // The sum 11 + 11 = 22 is one more than the chunk length of 21, while the sound value
             // of 10 fits exactly.
             return at("instrument 1 sample 1", l.chunks[0][1] + 4,
                       "sourceBytes 11 does not fit in the chunk of length 21 (allowed: 11 + sourceBytes <= length)");
         }},
        {"codecIndex", [](PackedModuleDescription& m) { m.instruments[0].samples[0].codecIndex = 6; }, nullptr,
         [](L l) { return at("instrument 1 sample 0", l.chunks[0][0] + 8, "codecIndex 6 (allowed: 0..5)"); }},
        {"decodedBytes odd", [](PackedModuleDescription& m) { m.instruments[2].samples[1].decodedBytes = 33; }, nullptr,
         [](L l) { return at("instrument 3 sample 1", l.chunks[2][1], "decodedBytes 33 is odd (allowed: even)"); }},
        {"decodedBytes not the codec's", [](PackedModuleDescription& m) { m.instruments[2].samples[1].decodedBytes = 34; }, nullptr,
         [](L l) {
             // 34 is even, so it gets past the parity rule. Sixteen A-law bytes give 16 frames of
             // 2 bytes each, hence 32.
             return at("instrument 3 sample 1", l.chunks[2][1],
                       "decodedBytes 34 is not what codec 0 gives for 16 source bytes (allowed: 32)");
         }},
        {"loopStart past loopEnd", [](PackedModuleDescription& m) { m.instruments[0].samples[0].loopStart = 41; }, nullptr,
         [](L l) {
             return at("instrument 1 sample 0", l.sampleHeaders[0][0] + 4,
                       "loopStart 41 is past loopEnd 40 (allowed: loopStart <= loopEnd <= frames)");
         }},
        {"loopEnd past the frames", [](PackedModuleDescription& m) { m.instruments[0].samples[1].loopEnd = 11; }, nullptr,
         [](L l) {
             return at("instrument 1 sample 1", l.sampleHeaders[0][1] + 8,
                       "loopEnd 11 is past the sample's 10 frames (allowed: loopStart <= loopEnd <= frames)");
         }},
        {"empty forward loop",
         [](PackedModuleDescription& m) {
             // Both bounds are in order and inside the 5 frames, so the loop's emptiness is the
             // one thing wrong.
             m.instruments[3].samples[0].loopStart = 2;
             m.instruments[3].samples[0].loopEnd = 2;
         },
         nullptr,
         [](L l) {
             return at("instrument 4 sample 0", l.sampleHeaders[3][0] + 8,
                       "loopEnd 2 equals loopStart in a looping sample of type 3 (allowed: loopEnd > loopStart)");
         }},
        {"empty ping-pong loop in a sample of no frames", [](PackedModuleDescription& m) { m.instruments[2].samples[2].type = 2; },
         nullptr,
         [](L l) {
             // The rule on type bits in length-0 samples does not apply here: this sample has a
             // chunk, whose length is 11 for the head even with no source bytes.
             return at("instrument 3 sample 2", l.sampleHeaders[2][2] + 8,
                       "loopEnd 0 equals loopStart in a looping sample of type 2 (allowed: loopEnd > loopStart)");
         }},
        {"trailing bytes", nullptr, [](Image i, L) { i.push_back(0); },
         [](L l) {
             // The last chunk has 11 head bytes and 5 source bytes, so this is the offset of the
             // byte pushed on.
             const size_t end = l.chunks[3][0] + 16;
             return at("end of module", end, "1 trailing bytes after the last instrument (allowed: none)");
         }},
        {"sample-less instrument past the end", nullptr,
         [](Image i, L l) { put32(i, l.instruments[1], static_cast<uint32_t>(i.size())); },
         [](L l) {
             // The block claims the size of the whole image but starts beyond offset 0, so it runs
             // past the end. The last chunk's offset + 16 is that size, which is why it appears
             // three times.
             return at("instrument 2", l.instruments[1], "the block of headerSize " +
                                                             std::to_string(l.chunks[3][0] + 16) + " needs " +
                                                             std::to_string(l.chunks[3][0] + 16) +
                                                             " bytes, but the image ends at offset " +
                                                             std::to_string(l.chunks[3][0] + 16));
         }},
    };
    return cases;
}

TEST(CheckModule, RejectsEachBrokenLimitNamingIt) {
    for (const RejectCase& c : rejectCases()) {
        SCOPED_TRACE(c.name);
        PackedModuleDescription desc = soundModule();
        if (c.edit) c.edit(desc);
        // Filled before the patch runs, so a patch that resizes the image does not change the
        // offsets used in the expected message.
        ModuleLayout layout;
        std::vector<uint8_t> image = packer::writeModule(desc, layout);
        if (c.patch) c.patch(image, layout);
        EXPECT_EQ(checkModule(image.data(), image.size()), c.expected(layout));
        // The loader must refuse the same bytes, but its wording is left open: a null song and
        // some error text are enough.
        const LoadResult loaded = loadSongChecked(image.data(), image.size());
        EXPECT_EQ(loaded.song, nullptr);
        EXPECT_FALSE(loaded.error.empty());
    }
}

// Every prefix of a sound module is refused without a read past its end (each prefix is a
// separate heap block of exactly its size, so the sanitizers see any over-read).
TEST(CheckModule, RefusesEveryTruncation) {
    const std::vector<uint8_t> image = packer::writeModule(soundModule());
    for (size_t n = 0; n < image.size(); ++n) {
        const std::vector<uint8_t> prefix(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(n));
        // For n = 0 the block still has one byte, while the length passed on is 0.
        const std::unique_ptr<uint8_t[]> copy(new uint8_t[n == 0 ? 1 : n]);
        std::copy(prefix.begin(), prefix.end(), copy.get());
        const LoadResult loaded = loadSongChecked(copy.get(), n);
        EXPECT_EQ(loaded.song, nullptr) << "prefix of " << n << " bytes";
        ASSERT_FALSE(loaded.error.empty()) << "prefix of " << n << " bytes";
    }
    EXPECT_EQ(checkModule(image.data(), 3),
              "module header at offset 0: headerSize needs 4 bytes, but the image ends at offset 3");
    // A null pointer is reported as such when the size is not 0. With size 0 the empty-file
    // message wins, so the size is what decides between them.
    EXPECT_EQ(checkModule(nullptr, 100), "no module image (null)");
    EXPECT_EQ(checkModule(nullptr, 0), "an empty file (0 bytes), not a module");
}

}  // namespace
}  // namespace gf
