// Fuzzes the checked loader: any image is either refused or loads into a song whose every
// pointer and index the replayer and mixer rely on lies inside what was allocated.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "song/loader.h"

extern "C" {
#include <libavutil/log.h>
}

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Touches what play-time code reads without bounds tests, so that the sanitizers see any fault.
void inspect(const gf::Song& song) {
    require(song.songLength >= 1 && song.restartPosition < song.songLength);
    require(song.channelCount >= 1 && song.channelCount <= 32);
    for (int i = 0; i < song.songLength; ++i) require(song.orderTable[i] < song.patternCount);
    for (int p = 0; p < song.patternCount; ++p) {
        const gf::PatternSlot& slot = song.patterns[p];
        require(slot.rowCount >= 1 && slot.rowCount <= 256);
        const int cells = slot.rowCount * song.channelCount;
        for (int c = 0; c < cells; ++c) {
            require(slot.cells[c].note <= 97);
            require(slot.cells[c].instrument <= 128);
        }
    }
    volatile int sink = 0;
    for (int i = 0; i < song.instrumentCount; ++i) {
        const gf::Instrument& inst = song.instruments[i];
        require(inst.sampleCount <= 16);
        for (const gf::EnvelopePoint* points : {inst.volumePoints, inst.panningPoints}) sink = sink + points[11].value;
        for (int j = 0; j < 16; ++j) {
            const gf::Sample* sample = inst.samples[j];
            if (sample == nullptr || sample->data == nullptr) continue;
            const uint64_t loopEnd = uint64_t{sample->loopStart} + sample->loopLength;
            require(loopEnd <= sample->length);
            require(sample->loopType == gf::kLoopNone || sample->loopType == gf::kLoopForward ||
                    sample->loopType == gf::kLoopPingPong);
            require(sample->loopType == gf::kLoopNone || sample->loopLength > 0);
            // The frame before frame 0 and the interpolation partner of the guard frame.
            require(sample->data[-1] == sample->data[0]);
            sink = sink + sample->data[loopEnd] + sample->data[loopEnd + 1];
        }
    }
}

}  // namespace

// The codec library reports every block it rejects on stderr; those are expected here.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const gf::LoadResult loaded = gf::loadSongChecked(data, size);
    if (loaded.song == nullptr) {
        require(!loaded.error.empty());
        return 0;
    }
    inspect(*loaded.song);
    gf::freeSong(loaded.song);
    return 0;
}
