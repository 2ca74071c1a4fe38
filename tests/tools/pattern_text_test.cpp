/*
 * Checks the fixed-width text of a pattern cell, from its note, instrument, volume, effect and
 * parameter bytes, against a table of expected strings.
 */
#include "view/pattern_text.h"

#include <gtest/gtest.h>

namespace gf::pxm {
namespace {

TEST(PatternText, CellsAsTrackersWriteThem) {
    struct Case {
        PatternCell cell;
        const char* text;
    };
    // Notes count from 1: 49 is (49 - 1) / 12 = octave 4, remainder 0, so C-4. Volume 0x50 prints
    // as 0x50 - 0x10 = 40. Effects above 9 become letters, so 0x14 (20) is K.
    const Case cases[] = {
        {{0, 0, 0, 0, 0}, "... .. .. ..."},
        {{1, 1, 0x10, 0, 0}, "C-0 01 00 ..."},
        {{49, 1, 0x50, 0x0F, 0x03}, "C-4 01 40 F03"},
        {{96, 0x80, 0, 0, 0}, "B-7 80 .. ..."},
        {{30, 2, 0, 0x0A, 0x20}, "F-2 02 .. A20"},
        {{97, 0, 0, 0x14, 0}, "=== .. .. K00"},
        {{0, 0, 0x1F, 0, 0}, "... .. 0F ..."},
        {{0, 0, 0x63, 0x10, 0x40}, "... .. -3 G40"},
        {{0, 0, 0x7A, 0x11, 0x01}, "... .. +A H01"},
        {{0, 0, 0x82, 0x19, 0x11}, "... .. D2 P11"},
        {{0, 0, 0x93, 0x1B, 0x32}, "... .. U3 R32"},
        {{0, 0, 0xA4, 0x1D, 0x21}, "... .. S4 T21"},
        {{0, 0, 0xB5, 0x21, 0x12}, "... .. V5 X12"},
        {{0, 0, 0xC6, 0x0E, 0x61}, "... .. P6 E61"},
        {{0, 0, 0xD7, 0x15, 0x08}, "... .. L7 L08"},
        {{0, 0, 0xE8, 0x00, 0x37}, "... .. R8 037"},
        {{0, 0, 0xFF, 0x03, 0x00}, "... .. MF 300"},
        {{98, 0, 0x55, 0x24, 0}, "??? .. ?? ?00"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cellText(c.cell), c.text);
        EXPECT_EQ(cellText(c.cell).size(), static_cast<size_t>(kCellTextWidth));
    }
}

}  // namespace
}  // namespace gf::pxm
