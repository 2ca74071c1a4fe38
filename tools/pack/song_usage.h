// How a song plays each of its samples over every lap, taken from a render of the song itself:
// how long and how loud, how far into the sample, and what a change of its rate would have to
// keep. The render follows the song until it comes to a row in a state it has been in before
// (the same order and row, the same jumps pending, loop counters, speed, tempo and global
// volume), from where the future repeats what was heard; then on for as long as a note that
// rang across that point still sounds, so that its reach on later laps counts too.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "song/song.h"

namespace gf::tools {

inline constexpr uint64_t kUsageBlockFrames = 256;

struct SampleUsage {
    bool played = false;        // some voice played it audibly
    double weight = 0;          // sum over ticks of the voice's (left^2 + right^2) target gains x frames
    // `weight` spread over the frames play read, in blocks of kUsageBlockFrames frames.
    std::vector<double> blockWeights;
    uint64_t reach = 0;         // frames from the start that audible play reads (interpolation included)
    // The offset memories that reached it (ids into SongUsage::offsetSources), 9xx and 900 alike.
    std::vector<int> offsetSources;
    // Notes started by the sample offset effect, by the offset's parameter: how loud and long they
    // were heard (as `weight`), and how far past the offset they read.
    struct OffsetNotes {
        double weight = 0;
        uint64_t frames = 0;
    };
    std::map<uint8_t, OffsetNotes> offsetNotes;
    int32_t highestNotePeriod = -2147483647;  // note periods it was struck at (smaller is higher)
    int32_t lowestPeriod = 2147483647;        // period with slides and vibrato, the lowest seen
    int32_t lowestFrequency = 2147483647;     // Hz, before the mixer's floor
    // The periods it sounded at (slides and vibrato included), each with its heard weight.
    std::map<int32_t, double> periods;
};

// What a channel's sample offset memory held when a row with the effect played: the cell whose
// parameter set it (pattern, row and channel of the XM), or none yet (pattern -1: offset 0).
struct OffsetSource {
    int pattern = -1;
    int row = 0;
    int channel = 0;
    uint8_t param = 0;
};

struct SongUsage {
    // [instrument][slot of the packed instrument]
    std::vector<std::vector<SampleUsage>> samples;
    // Output frames up to the row at which the song repeats itself: the intro and one lap.
    int64_t passFrames = 0;
    // False when `maxFrames` came first: a sample not played by then may be played later, and
    // a note still sounding then was given its sample's whole length as its reach.
    bool repeats = false;
    bool ok = false;  // false when the render buffers could not be had
    std::vector<OffsetSource> offsetSources;
    // Pairs of sources that the same rows reach on different laps (the memory is not part of a
    // row's state): rewriting one means rewriting the other alike.
    std::vector<std::pair<int, int>> offsetLinks;
    // The render's first min(passFrames, keptFrames) frames, interleaved stereo, when asked for.
    std::vector<int16_t> frames;
};

// Renders `song` at the output rate (at most `maxFrames` output frames) and watches every tick,
// keeping the first `keptFrames` frames of what it renders. Sets the output geometry; not while
// a playback runs.
SongUsage measureSongUsage(Song& song, int64_t maxFrames, int64_t keptFrames = 0);

// Renders `frames` output frames of `song` from its start: interleaved stereo.
std::vector<int16_t> renderSongFrames(Song& song, int64_t frames);

}  // namespace gf::tools
