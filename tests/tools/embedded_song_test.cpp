// The embedded song as built from its score: the packed image's shape, and one whole pass rendered.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <vector>

#include "data/embedded_song.h"
#include "song/module_check.h"

namespace {

// Both readers build little-endian values byte by byte, so p needs no alignment. The top byte is
// cast before its shift because 0x80 << 24 does not fit in the int it would otherwise be promoted
// to.
uint32_t read32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t read16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// 54 entries against a song length of 53: the last one is stored in the table but lies past the
// song's end.
constexpr std::array<uint8_t, 54> kOrders{0,  0,  1,  1,  1,  1,  2,  3,  3,  4,  4,  5,  5,  6,  6,  7,  7,  8,
                                          8,  9,  9,  8,  8,  9,  9,  10, 10, 11, 11, 12, 12, 13, 13, 8,  8,  9,
                                          9,  14, 15, 10, 10, 11, 11, 12, 12, 13, 18, 16, 17, 17, 17, 17, 17, 17};

// Instruments the patterns play; all others carry an empty sample.
const std::set<int> kVoicedInstruments{1, 2, 5, 8, 9, 10, 11, 13, 16};

const std::vector<uint8_t> kImage = gf::embeddedSongImage();

TEST(EmbeddedSongImage, PassesTheModuleCheck) {
    EXPECT_EQ(gf::checkModule(kImage.data(), kImage.size()), "");
    // About 25 KB: short samples, light patterns.
    EXPECT_GT(kImage.size(), 20000u);
    EXPECT_LT(kImage.size(), 32000u);
}

TEST(EmbeddedSongImage, HeaderAndOrderTable) {
    const uint8_t* m = kImage.data();
    EXPECT_EQ(read32(m), 267u);
    EXPECT_EQ(m[4], 53);   // songLength
    EXPECT_EQ(m[5], 0);    // restartPosition
    EXPECT_EQ(m[6], 6);    // channels
    EXPECT_EQ(m[7], 19);   // patterns
    EXPECT_EQ(m[8], 34);   // instruments
    EXPECT_EQ(m[9], 0);    // initial speed: the first row sets it
    EXPECT_EQ(m[10], 140); // initial tempo
    // Slots after the listed orders must be zero up to 256. The 11 bytes of fields and 256 orders
    // make up the 267 bytes the header size states.
    for (size_t i = 0; i < 256; ++i) EXPECT_EQ(m[11 + i], i < kOrders.size() ? kOrders[i] : 0) << "order " << i;
}

// Walks the patterns and instruments of the image; every cell must be in mask form.
TEST(EmbeddedSongImage, PatternsAndInstruments) {
    const uint8_t* m = kImage.data();
    size_t at = 267;
    std::set<int> played;
    bool speedOnFirstRow = false;
    for (int p = 0; p < 19; ++p) {
        SCOPED_TRACE("pattern " + std::to_string(p));
        EXPECT_EQ(read32(m + at), 7u);
        EXPECT_EQ(m[at + 4], 63);
        const uint16_t packed = read16(m + at + 5);
        EXPECT_GT(packed, 0);
        size_t cell = at + 7;
        // One pattern is 64 rows of 6 cells, row after row, so cells 0 to 5 are the first row. The
        // stored 63 is the row count less one.
        for (int i = 0; i < 64 * 6; ++i) {
            const uint8_t mask = m[cell++];
            // Stops the walk: without the top bit the byte is no mask, and the start of the next
            // cell would be unknown.
            ASSERT_GE(mask, 0x80) << "cell " << i << " is not in mask form";
            // Bits 0 to 4 tell which fields follow, lowest first: mask 0x83 is followed by two
            // bytes, 0x80 by none. Absent fields stay 0.
            uint8_t fields[5] = {};
            for (int f = 0; f < 5; ++f)
                if (mask & (1 << f)) fields[f] = m[cell++];
            if (fields[1]) played.insert(fields[1]);
            EXPECT_LE(fields[0], 97);
            if (p == 0 && i < 6 && fields[3] == 0xF && fields[4] == 3) speedOnFirstRow = true;
        }
        EXPECT_EQ(cell - (at + 7), packed);
        at = cell;
    }
    EXPECT_TRUE(speedOnFirstRow) << "F03 on the first row of pattern 0";
    EXPECT_EQ(played, kVoicedInstruments);

    for (int i = 1; i <= 34; ++i) {
        SCOPED_TRACE("instrument " + std::to_string(i));
        ASSERT_LT(at + 220 + 17, kImage.size() + 1);
        EXPECT_EQ(read32(m + at), 220u);
        EXPECT_EQ(read16(m + at + 4), 1);
        EXPECT_EQ(read32(m + at + 6), 40u);
        const uint8_t* header = m + at + 220;
        const uint32_t length = read32(header);
        // Advances before the empty-sample skip, as an instrument without a chunk still takes its
        // 237 bytes of headers.
        at += 220 + 17;
        EXPECT_EQ(length != 0, kVoicedInstruments.count(i) == 1);
        if (length == 0) continue;
        const uint8_t* chunk = m + at;
        const uint32_t sourceBytes = read32(chunk + 4);
        // An 11-byte chunk header, then one A-law byte per 16-bit frame: 600 source bytes give
        // length 611 and 1200 decoded bytes.
        EXPECT_EQ(length, 11 + sourceBytes);
        EXPECT_EQ(read32(chunk), 2 * sourceBytes);  // decodedBytes
        EXPECT_EQ(chunk[8], 0);                     // A-law
        EXPECT_EQ(chunk[9], 0);                     // no cross-fade
        EXPECT_EQ(chunk[10], 0);                    // no gain
        at += length;
    }
    EXPECT_EQ(at, kImage.size());
}

}  // namespace
