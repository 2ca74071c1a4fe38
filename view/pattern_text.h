// A pattern cell as trackers write it: note, instrument, volume column and effect, 13 columns
// wide ("C#4 01 40 A0F"), dots where the cell has nothing.
#pragma once

#include <string>

#include "song/song.h"

namespace gf::pxm {

inline constexpr int kCellTextWidth = 13;

std::string noteText(uint8_t note);             // "C-4", "C#4", "===" (key-off), "..."
std::string instrumentText(uint8_t instrument); // "01".."80", ".."
std::string volumeText(uint8_t volume);         // "40" (set), "-3", "+3", "D3", "U3", "S3", "V3", "P3", "L3", "R3", "M3", ".."
std::string effectText(uint8_t effect, uint8_t param);  // "A0F", "G40", "X12", "..."
std::string cellText(const PatternCell& cell);

}  // namespace gf::pxm
