#include "replayer/sequencer.h"

#include <cmath>

namespace gf {

// Placeholder until the sequencer lands.
void resetPlayback(Song& song, int32_t masterVolume) {
    song.globalVolume = masterVolume;
    setTempo(song, song.initialBpm);
}

void setTempo(Song& song, int32_t bpm) {
    song.bpm = bpm;
    song.samplesPerTick = 882;
}

void songTick(Song& song) { (void)song; }

}  // namespace gf
