#include "replayer/sequencer.h"

#include "mixer/voice.h"
#include "replayer/channel.h"
#include "replayer/pattern_position.h"
#include "replayer/pitch_math.h"
#include "replayer/replay_rate.h"
#include "replayer/row_processing.h"
#include "replayer/tick_effects.h"

namespace gf {

int32_t replayRate = 0;

void resetPlayback(Song& song, int32_t masterVolume, int32_t rate) {
    replayRate = rate;
    song.nextOrder = -1;
    song.nextRow = -1;
    song.row = 0;
    song.orderPosition = 0;
    song.samplesLeftInTick = 0;
    song.tick = 0;
    song.patternDelayTicks = 0;
    song.elapsedMs = 0;
    song.globalVolume = masterVolume;
    song.speed = song.initialSpeed;
    if (song.startHook != nullptr) song.startHook(song);
    setTempo(song, song.initialBpm);
    const int channels = playedChannels(song);
    for (int i = 0; i < channels; ++i) {
        channelTable[i] = Channel{};
        channelTable[i].voice = &voiceTable[i];
    }
}

int32_t framesPerTick(int32_t bpm, int32_t rate) {
    // A tempo of 0 has no tick length; it plays like the slowest tempo.
    const int32_t effectiveBpm = bpm < 1 ? 1 : bpm;
    // The constants are stored in single precision and widened; the exact halves at some
    // tempos depend on that.
    const double fourTenths = static_cast<double>(0.4f);
    const double thousandth = static_cast<double>(0.001f);
    const double frames = 1000.0 / (effectiveBpm * fourTenths) * rate * thousandth;
    return roundToInt(frames);
}

void setTempo(Song& song, int32_t bpm) {
    song.bpm = bpm;
    song.samplesPerTick = framesPerTick(bpm, replayRate);
}

namespace {

// Decides the position of the next row when the row's effects left it open.
void advancePosition(Song& song, const RowOutcome& outcome) {
    const int32_t current = outcome.loopJump ? outcome.loopJumpRow - 1 : song.row;
    song.nextRow = current + 1;
    if (song.nextRow >= patternAt(song, song.orderPosition).rowCount) {
        song.nextOrder = song.orderPosition + 1;
        if (song.nextOrder >= song.songLength) song.nextOrder = song.restartPosition;
        song.nextRow = 0;
    }
}

}  // namespace

void songTick(Song& song) {
    if (song.tick != 0) {
        processTickEffects(song);
    } else {
        if (song.nextOrder >= 0) song.orderPosition = song.nextOrder;
        if (song.nextRow >= 0) song.row = song.nextRow;
        // A break or jump may name a row the pattern does not have; start it from the top.
        if (song.row >= patternAt(song, song.orderPosition).rowCount) song.row = 0;
        const RowOutcome outcome = processRow(song);
        if (song.nextRow == -1) advancePosition(song, outcome);
    }
    song.tick += 1;
    if (song.tick >= song.speed + song.patternDelayTicks) {
        song.patternDelayTicks = 0;
        song.tick = 0;
    }
}

void jumpToOrder(Song& song, int32_t order) {
    song.nextOrder = order;
    song.nextRow = 0;
    song.tick = 0;
    song.patternDelayTicks = 0;
}

}  // namespace gf
