// The pattern and cells that the song's current order position and row name.
#pragma once

#include <cstddef>

#include "replayer/channel.h"
#include "song/song.h"

namespace gf {

// Order entries are pattern numbers below patternCount; the module check guarantees it.
inline const PatternSlot& patternAt(const Song& song, int32_t orderPosition) {
    return song.patterns[song.orderTable[static_cast<uint8_t>(orderPosition)]];
}

// The cells of the current row, channel 0 first. `row` is always below the pattern's
// rowCount: songTick checks it whenever the row changes.
inline const PatternCell* currentRowCells(const Song& song) {
    const PatternSlot& pattern = patternAt(song, song.orderPosition);
    return pattern.cells + static_cast<size_t>(song.row) * song.channelCount;
}

// Channels beyond the table are not played (a song has at most 32).
inline int playedChannels(const Song& song) {
    return song.channelCount < kChannelCount ? song.channelCount : kChannelCount;
}

}  // namespace gf
