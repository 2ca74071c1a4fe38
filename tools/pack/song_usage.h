// How one pass of a song plays each of its samples, taken from a render of the song itself: how
// long and how loud, how far into the sample, and what a change of its rate would have to keep.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "song/song.h"

namespace gf::tools {

inline constexpr uint64_t kUsageBlockFrames = 256;

struct SampleUsage {
    bool played = false;        // some voice played it audibly within the pass
    double weight = 0;          // sum over ticks of the voice's (left^2 + right^2) target gains x frames
    // `weight` spread over the frames play read, in blocks of kUsageBlockFrames frames.
    std::vector<double> blockWeights;
    uint64_t reach = 0;         // frames from the start that audible play reads (interpolation included)
    bool offsetReached = false; // a row with the sample offset effect played it
    int32_t highestNotePeriod = -2147483647;  // note periods it was struck at (smaller is higher)
    int32_t lowestPeriod = 2147483647;        // period with slides and vibrato, the lowest seen
    int32_t lowestFrequency = 2147483647;     // Hz, before the mixer's floor
    // The periods it sounded at (slides and vibrato included), each with its heard weight.
    std::map<int32_t, double> periods;
};

struct SongUsage {
    // [instrument][slot of the packed instrument]
    std::vector<std::vector<SampleUsage>> samples;
    int64_t passFrames = 0;  // output frames of one pass (up to the tick that goes back to a played order)
    bool ok = false;         // false when the render buffers could not be had
};

// Renders one pass of `song` (at most `maxFrames` output frames) at the output rate and watches
// every tick. Sets the output geometry; not while a playback runs.
SongUsage measureSongUsage(Song& song, int64_t maxFrames);

// Renders `frames` output frames of `song` from its start: interleaved stereo.
std::vector<int16_t> renderSongFrames(Song& song, int64_t frames);

}  // namespace gf::tools
