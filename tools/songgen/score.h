// The song's text score and its arrangement into patterns.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "packer/module_writer.h"

namespace gf::tools {

// Tracks of the song, in channel order.
enum Part : int { kLead, kCounter, kBass, kChord, kPad, kDrums, kPartCount };

struct Score {
    std::vector<uint8_t> orders;
    std::vector<uint8_t> unplayedOrders;
    int patternRows = 64;     // rows stored per pattern
    int playedRows = 48;      // a pattern break on the last played row ends each pattern
    int rowsPerBar = 12;
    int speed = 3;
    int bpm = 125;
    std::vector<packer::PatternDescription> patterns;  // patternRows x kPartCount cells each
};

// Reads the score and arranges it; throws std::runtime_error naming the line on a mistake.
Score arrangeScore(const std::string& text);

// Note number of the module (C-0 = 1) for a name such as "C#4" or "Bb2"; 0 when it is not one.
int noteNumber(const std::string& name);

}  // namespace gf::tools
