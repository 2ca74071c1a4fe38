/*
 * Checks the XM reader by writing a fixture module to bytes, handing those bytes to readXm and
 * looking at the module or the error text that comes back. One test compares the untouched file
 * field by field with the module it was written from. The others patch, cut or scramble its bytes
 * and expect rounded values, a message naming the field, or a module that the packer then takes or
 * refuses. The tests that patch chosen fields first assert that the clean file reads, so a later
 * error can only come from the patch.
 */
#include "packer/xm_reader.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "packer/xm_packer.h"
#include "song/little_endian.h"
#include "song/module_check.h"
#include "tools/fixtures/xm_fixture.h"

namespace gf {
namespace {

using packer::XmModule;

// The size check comes first because the loop indexes b by a's size.
bool sameCells(const std::vector<packer::CellDescription>& a, const std::vector<packer::CellDescription>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].note != b[i].note || a[i].instrument != b[i].instrument || a[i].volume != b[i].volume ||
            a[i].effect != b[i].effect || a[i].param != b[i].param)
            return false;
    }
    return true;
}

TEST(ReadXm, ReadsBackWhatWasWritten) {
    const XmModule in = test::smallXm();
    const std::vector<uint8_t> file = test::writeXm(in);
    const packer::XmReadResult r = packer::readXm(file.data(), file.size());
    ASSERT_EQ(r.error, "");
    const XmModule& m = r.module;
    EXPECT_EQ(m.name, "small fixture");
    EXPECT_EQ(m.tracker, "glimmerfen tests");
    EXPECT_EQ(m.songLength, 4);
    EXPECT_EQ(m.restartPosition, 1);
    EXPECT_EQ(m.channelCount, 2);
    EXPECT_EQ(m.flags, 1);
    EXPECT_EQ(m.speed, 4);
    EXPECT_EQ(m.bpm, 140);
    // The reader hands back the whole 256-entry order table whatever the song length, so only the
    // first four entries can be compared with the fixture's orders.
    ASSERT_EQ(m.orders.size(), 256u);
    EXPECT_EQ(std::vector<uint8_t>(m.orders.begin(), m.orders.begin() + 4), in.orders);
    ASSERT_EQ(m.patterns.size(), 3u);
    for (size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(m.patterns[p].rows, in.patterns[p].rows) << p;
        EXPECT_TRUE(sameCells(m.patterns[p].cells, in.patterns[p].cells)) << p;
    }
    ASSERT_EQ(m.instruments.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const packer::XmInstrument& a = m.instruments[i];
        const packer::XmInstrument& b = in.instruments[i];
        EXPECT_EQ(a.name, b.name);
        ASSERT_EQ(a.samples.size(), b.samples.size());
        // For an instrument without samples only the name and the empty sample list are compared;
        // the keymap, envelopes, vibrato and fadeout are left out.
        if (b.samples.empty()) continue;
        EXPECT_EQ(a.keymap, b.keymap);
        for (auto [x, y] : {std::pair{&a.volume, &b.volume}, std::pair{&a.panning, &b.panning}}) {
            EXPECT_EQ(x->pointCount, y->pointCount);
            EXPECT_EQ(x->sustainPoint, y->sustainPoint);
            EXPECT_EQ(x->loopStart, y->loopStart);
            EXPECT_EQ(x->loopEnd, y->loopEnd);
            EXPECT_EQ(x->flags, y->flags);
            // All 12 point slots are compared, including those past pointCount, so the fixture's
            // unused points must survive the trip too.
            for (int k = 0; k < 12; ++k) {
                EXPECT_EQ(x->points[k].tick, y->points[k].tick);
                EXPECT_EQ(x->points[k].value, y->points[k].value);
            }
        }
        EXPECT_EQ(a.vibratoType, b.vibratoType);
        EXPECT_EQ(a.vibratoSweep, b.vibratoSweep);
        EXPECT_EQ(a.vibratoDepth, b.vibratoDepth);
        EXPECT_EQ(a.vibratoRate, b.vibratoRate);
        EXPECT_EQ(a.fadeout, b.fadeout);
        for (size_t s = 0; s < b.samples.size(); ++s) {
            const packer::XmSample& x = a.samples[s];
            const packer::XmSample& y = b.samples[s];
            EXPECT_EQ(x.name, y.name);
            EXPECT_EQ(x.frames, y.frames);  // delta coding undone, 8-bit scaled
            EXPECT_EQ(x.sixteenBit, y.sixteenBit);
            // Only the low two bits, the loop type, are compared; the sample width is covered by
            // sixteenBit above.
            EXPECT_EQ(x.type & 3, y.type & 3);
            EXPECT_EQ(x.loopStart, y.loopStart);  // bytes back to frames
            EXPECT_EQ(x.loopLength, y.loopLength);
            EXPECT_EQ(x.volume, y.volume);
            EXPECT_EQ(x.finetune, y.finetune);
            EXPECT_EQ(x.panning, y.panning);
            EXPECT_EQ(x.relativeNote, y.relativeNote);
        }
    }
}

TEST(ReadXm, SixteenBitOddByteAndLoopOffsetsRoundDown) {
    XmModule m = test::smallXm();
    std::vector<uint8_t> file = test::writeXm(m);
    // Instrument 2's first sample is 16-bit: length 2000 bytes, loop 400 + 1000 bytes. Make them odd.
    const packer::XmReadResult clean = packer::readXm(file.data(), file.size());
    ASSERT_EQ(clean.error, "");
    size_t header = 0;
    // Finds the sample header by its little-endian fields: D0 07 is the length 2000, and four
    // bytes on, 90 01 is the loop start 400. The first match wins, so the fixture must not hold
    // this pattern earlier. Zero can stand for "not found" because the file begins with the ID
    // text.
    for (size_t at = 0; at + 4 <= file.size(); ++at) {
        if (file[at] == 0xD0 && file[at + 1] == 0x07 && file[at + 4] == 0x90 && file[at + 5] == 0x01) {
            header = at;
            break;
        }
    }
    ASSERT_NE(header, 0u);
    // Changing the low byte is enough: 400 is 0x0190 and becomes 0x0191, and 1000 is 0x03E8 and
    // becomes 0x03E9.
    file[header + 4] = 0x91;  // loop start 401 bytes
    file[header + 8] = 0xE9;  // loop length 1001 bytes
    const packer::XmReadResult r = packer::readXm(file.data(), file.size());
    ASSERT_EQ(r.error, "");
    // Two bytes make a frame, so 401 / 2 gives 200 and 1001 / 2 gives 500, the same frames as
    // before the patch.
    EXPECT_EQ(r.module.instruments[1].samples[0].loopStart, 200u);
    EXPECT_EQ(r.module.instruments[1].samples[0].loopLength, 500u);
}

TEST(ReadXm, RefusesBrokenFieldsNamingThem) {
    const std::vector<uint8_t> good = test::writeXm(test::smallXm());
    const size_t p0 = test::kXmPatternsStart;
    struct Case {
        std::function<void(std::vector<uint8_t>&)> spoil;
        // Matched as a substring, so a case may give only the part of the message that does not
        // depend on where the instrument lies.
        std::string message;
    };
    const auto set16 = [](std::vector<uint8_t>& f, size_t at, uint16_t v) { writeU16(f.data() + at, v); };
    // Offset of the first instrument: after the three patterns.
    const packer::XmReadResult clean = packer::readXm(good.data(), good.size());
    ASSERT_EQ(clean.error, "");
    size_t inst1 = p0;
    // Each pattern is a 9-byte header, with its packed size in bytes 7 and 8, followed by that
    // many bytes of data. Stepping over three of them leaves inst1 at the first instrument.
    for (int p = 0; p < 3; ++p) inst1 += 9 + (good[inst1 + 7] | good[inst1 + 8] << 8);
    // The first sample header follows the 263-byte instrument header.
    const size_t sample0 = inst1 + 263;
    // Each case spoils one field. Pattern 0 starts at 336, so its packing type is at 336 + 4 = 340
    // and its data at 336 + 9 = 345. With two channels, cell 3 counted from zero is row 1, channel
    // 1.
    const Case cases[] = {
        {[](auto& f) { f[9] = 'X'; }, "ID text at offset 0: not \"Extended Module: \" (not an XM file)"},
        {[&](auto& f) { set16(f, 58, 0x0103); }, "version at offset 58: 0x0103; only version 0x0104 is read"},
        {[](auto& f) { f[60] = 19; f[61] = 0; }, "header size at offset 60: 19, at least 20 (through the default BPM)"},
        {[](auto& f) { f[60] = 0xFF; f[61] = 0xFF; }, "module header at offset 60: needs 65535 bytes, but the file ends at"},
        {[&](auto& f) { set16(f, 64, 257); }, "song length at offset 64: 257, but the order table holds 256 entries"},
        {[&](auto& f) { set16(f, 70, 257); }, "pattern count at offset 70: 257, XM allows at most 256"},
        {[&](auto& f) { set16(f, 72, 129); }, "instrument count at offset 72: 129, XM allows at most 128"},
        {[&](auto& f) { f[p0] = 8; }, "pattern 0 header length at offset 336: 8, at least 9"},
        {[&](auto& f) { f[p0 + 4] = 1; }, "pattern 0 packing type at offset 340: 1, only 0 is defined"},
        {[&](auto& f) { set16(f, p0 + 7, 8); },
         "pattern 0 data at offset 345: its 8 bytes end inside cell 3 of 16 (row 1, channel 1)"},
        {[&](auto& f) { set16(f, p0 + 7, 5); }, "pattern 0 data at offset 345: its 5 bytes end inside cell 1 of 16 (row 0, channel 1)"},
        {[&](auto& f) { f[inst1] = 28; f[inst1 + 1] = 0; }, "instrument 1 header size at offset "},
        {[&](auto& f) { f[inst1] = 200; f[inst1 + 1] = 0; }, ": 200, but an instrument with 1 samples needs at least 241"},
        {[&](auto& f) { f[inst1 + 29] = 39; }, "instrument 1 sample header size at offset "},
        {[&](auto& f) { f[sample0 + 17] = 0xAD; },
         "instrument 1 sample 0 reserved byte at offset " + std::to_string(sample0 + 17) +
             ": 0xAD marks 4-bit ADPCM-compressed sample data, which is not read"},
        {[&](auto& f) { f[sample0 + 2] = 1; }, "instrument 1 sample 0 data at offset "},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one patch from hiding the next.
        std::vector<uint8_t> file = good;
        c.spoil(file);
        const packer::XmReadResult r = packer::readXm(file.data(), file.size());
        EXPECT_NE(r.error.find(c.message), std::string::npos) << "got: " << r.error << "\nwanted: " << c.message;
    }
}

TEST(ReadXm, EveryTruncationAndCorruptionIsSafe) {
    const std::vector<uint8_t> good = test::writeXm(test::smallXm());
    // Every proper prefix must be refused, from the empty file to the one lacking just its last
    // byte.
    for (size_t size = 0; size < good.size(); ++size) {
        const packer::XmReadResult r = packer::readXm(good.data(), size);
        ASSERT_NE(r.error, "") << size;
    }
    EXPECT_NE(packer::readXm(nullptr, 100).error, "");
    // Random bytes anywhere: an error or a module, never a fault (run under the sanitizers); what
    // is read either packs into a module that keeps every limit or is refused.
    std::mt19937 rng(3);
    // Counts the rounds that reach checkModule, since a round refused by the reader or the packer
    // proves nothing about the packed image.
    int packed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> file = good;
        // Four writes at random places; they may coincide or leave a byte as it was. The fixed
        // seed makes a failing round repeatable.
        for (int k = 0; k < 4; ++k) file[rng() % file.size()] = static_cast<uint8_t>(rng());
        const packer::XmReadResult r = packer::readXm(file.data(), file.size());
        if (!r.error.empty()) continue;
        const packer::PackResult p = packer::packXm(r.module, {});
        if (!p.error.empty()) continue;
        ++packed;
        ASSERT_EQ(checkModule(p.image.data(), p.image.size()), "") << round;
    }
    // Fails if nearly all of the 3000 rounds were refused, which would leave the check above
    // almost unused.
    EXPECT_GT(packed, 100);
}

}  // namespace
}  // namespace gf
