// Builders the tests share: a loaded song freed when it goes out of scope, a pattern of empty
// rows, and an A-law sample with its loop, for modules made with the module writer.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "packer/module_writer.h"
#include "song/loader.h"

namespace gf::test {

struct SongDeleter {
    void operator()(Song* song) const { freeSong(song); }
};
using SongPtr = std::unique_ptr<Song, SongDeleter>;

// `rows` empty rows.
inline packer::PatternDescription rowsPattern(int rows) {
    packer::PatternDescription p;
    p.rows = rows;
    return p;
}

// A sample of the given A-law bytes (one frame each), with a loop of `loopType` (0 none,
// 1 forward, 2 ping-pong) from loopStart to loopEnd.
inline packer::SampleDescription alawSample(std::vector<uint8_t> alawBytes, uint8_t loopType = 0, uint32_t loopStart = 0,
                                    uint32_t loopEnd = 0) {
    packer::SampleDescription s = packer::alawSample(std::move(alawBytes));
    s.type = loopType;
    s.loopStart = loopStart;
    s.loopEnd = loopEnd;
    return s;
}

}  // namespace gf::test
