#include "tools/pack/song_usage.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

#include "mixer/voice.h"
#include "output/offline_render.h"
#include "output/output_device.h"
#include "output/playback.h"
#include "replayer/channel.h"
#include "replayer/effects.h"
#include "replayer/pattern_position.h"
#include "replayer/sequencer.h"

namespace gf::tools {

namespace {

constexpr uint8_t kSampleOffsetEffect = static_cast<uint8_t>(Effect::sampleOffset);

// Where the watch is: looking for a row the song has been at in the same state, then following
// the one-shot notes that rang across it, then done.
enum class Phase { searching, following, done };

// The tick handler is a plain function, so the watch's state lives here; one watch at a time.
struct UsageWatch {
    std::map<const Sample*, SampleUsage*> bySample;
    Phase phase = Phase::searching;
    // Each row state seen, with the source of every channel's offset memory after that row.
    std::unordered_map<std::string, std::vector<int>> rowStates;
    std::map<std::tuple<int, int, int>, int> sourceIds;
    std::vector<OffsetSource>* sources = nullptr;
    std::vector<std::pair<int, int>>* links = nullptr;
    int memory[kChannelCount] = {};  // source id per channel; -1 until first asked
    int noteOffset[kMixedVoices] = {};  // the offset parameter the voice's note started at; -1 none
    int64_t framesBeforeTick = 0;
    int64_t endFrame = -1;
    int64_t maxFrames = 0;
    int64_t keptFrames = 0;
    std::vector<int16_t>* kept = nullptr;
    // Each voice's sample and position before the tick, to tell a note going on from a new one.
    const Sample* sampleBefore[kMixedVoices] = {};
    uint32_t positionBefore[kMixedVoices] = {};
    bool carried[kMixedVoices] = {};  // following: a note that rang across the repeat
};
UsageWatch watch;

// What decides the rows the song plays from here, and how fast and loud: taken after a row's
// first tick, when its jumps, breaks and loops are pending.
std::string rowState(const Song& song) {
    std::vector<int32_t> state = {song.orderPosition, song.row,   song.nextOrder,   song.nextRow,
                                  song.speed,         song.bpm,   song.globalVolume, song.patternDelayTicks};
    for (int c = 0; c < song.channelCount && c < kChannelCount; ++c) {
        state.push_back(channelTable[c].patternLoopRow);
        state.push_back(channelTable[c].patternLoopCount);
    }
    return std::string(reinterpret_cast<const char*>(state.data()), state.size() * sizeof(int32_t));
}

bool sounding(const Voice& voice) {
    return voice.leftTarget != 0 || voice.rightTarget != 0 || voice.leftGain != 0 || voice.rightGain != 0 ||
           voice.rampFramesLeft != 0;
}

bool oneShot(const Sample& sample) { return sample.loopType == kLoopNone; }

// Adds `weight` evenly over frames [from, to) of the sample, or to frame `from` when empty.
void addWeight(SampleUsage& use, uint64_t from, uint64_t to, double weight) {
    const uint64_t last = (to > from ? to - 1 : from) / kUsageBlockFrames;
    if (use.blockWeights.size() <= last) use.blockWeights.resize(last + 1, 0.0);
    if (to <= from) {
        use.blockWeights[last] += weight;
        return;
    }
    const double perFrame = weight / static_cast<double>(to - from);
    for (uint64_t block = from / kUsageBlockFrames; block <= last; ++block) {
        const uint64_t a = std::max(from, block * kUsageBlockFrames);
        const uint64_t b = std::min(to, (block + 1) * kUsageBlockFrames);
        use.blockWeights[block] += perFrame * static_cast<double>(b - a);
    }
}

// The frames a voice reads in one tick: from its position on, and round its loop for what goes
// past the loop's end (evenly over the loop, whichever way it turns).
void spreadWeight(SampleUsage& use, const Sample& sample, uint64_t position, uint64_t advance, double weight) {
    const uint64_t end = sample.loopType == kLoopNone ? sample.length : uint64_t{sample.loopStart} + sample.loopLength;
    if (position >= end) {
        if (sample.loopType != kLoopNone) addWeight(use, sample.loopStart, end, weight);
        return;
    }
    if (position + advance <= end || sample.loopType == kLoopNone) {
        addWeight(use, position, std::min(position + advance, end), weight);
        return;
    }
    const double before = weight * static_cast<double>(end - position) / static_cast<double>(advance);
    addWeight(use, position, end, before);
    addWeight(use, sample.loopStart, end, weight - before);
}

// How one voice played its sample in a tick of `frames` frames.
void watchVoice(const Voice& voice, int64_t frames) {
    const auto found = watch.bySample.find(voice.sample);
    // A voice neither sounding nor ramping reads frames nobody hears.
    if (found == watch.bySample.end() || !sounding(voice)) return;
    SampleUsage& use = *found->second;
    use.played = true;
    const double l = voice.leftTarget, r = voice.rightTarget;
    const double weight = (l * l + r * r) * static_cast<double>(frames);
    use.weight += weight;
    // The furthest frame this tick can read: its start, the steps of the tick, and the frame
    // after for interpolation.
    const uint64_t advance = (voice.step * static_cast<uint64_t>(frames)) >> 32;
    spreadWeight(use, *voice.sample, voice.position, advance, weight);
    use.reach = std::max<uint64_t>(use.reach, uint64_t{voice.position} + advance + 2);
    const int offsetParam = watch.noteOffset[&voice - voiceTable];
    if (offsetParam > 0) {
        SampleUsage::OffsetNotes& notes = use.offsetNotes[static_cast<uint8_t>(offsetParam)];
        notes.weight += weight;
        const uint64_t start = static_cast<uint64_t>(offsetParam) * 256;
        const uint64_t read = uint64_t{voice.position} + advance + 2;
        if (read > start) notes.frames = std::max(notes.frames, read - start);
    }
    use.lowestFrequency = std::min(use.lowestFrequency, voice.frequency);
}

// The notes each channel plays in a tick: their pitches and effects.
void watchChannels(const Song& song, int64_t frames) {
    for (int c = 0; c < song.channelCount && c < kChannelCount; ++c) {
        const Channel& channel = channelTable[c];
        if (channel.voice == nullptr) continue;
        const auto found = watch.bySample.find(channel.voice->sample);
        if (found == watch.bySample.end()) continue;
        SampleUsage& use = *found->second;
        use.highestNotePeriod = std::max(use.highestNotePeriod, channel.notePeriod);
        use.lowestPeriod = std::min({use.lowestPeriod, channel.period + channel.periodDelta, channel.period});
        const double l = channel.voice->leftTarget, r = channel.voice->rightTarget;
        if (l != 0 || r != 0) use.periods[channel.period - channel.periodDelta] += (l * l + r * r) * frames;
    }
}

// The same one-shot note still sounding on the voice as before the tick, short of its end.
bool goesOn(int v) {
    const Voice& voice = voiceTable[v];
    return voice.sample != nullptr && voice.sample == watch.sampleBefore[v] && oneShot(*voice.sample) &&
           voice.position >= watch.positionBefore[v] && voice.position < voice.sample->length && sounding(voice);
}

// The song has come to a row it has been at: from here on only the one-shot notes that rang
// across it are followed, as the next lap hears them.
void startFollowing() {
    watch.endFrame = watch.framesBeforeTick;
    watch.phase = Phase::following;
    for (int v = 0; v < kMixedVoices; ++v) watch.carried[v] = goesOn(v);
}

int sourceId(int pattern, int row, int channel, uint8_t param) {
    const auto [at, added] = watch.sourceIds.try_emplace({pattern, row, channel}, static_cast<int>(watch.sources->size()));
    if (added) watch.sources->push_back({pattern, row, channel, param});
    return at->second;
}

// The row's sample offset effects, once its first tick has run: which cell set each channel's
// memory, and which sample the memory reached.
void watchOffsets(const Song& song, int order, int row) {
    const PatternSlot& pattern = patternAt(song, order);
    if (pattern.cells == nullptr || row >= pattern.rowCount) return;
    const int xmPattern = song.orderTable[order];
    for (int c = 0; c < playedChannels(song); ++c) {
        if (watch.memory[c] < 0) watch.memory[c] = sourceId(-1, 0, c, 0);
        const PatternCell& cell = pattern.cells[static_cast<size_t>(row) * song.channelCount + c];
        const Channel& channel = channelTable[c];
        // A note struck (not slid to) starts where the offset memory says, or at 0.
        const bool struck = cell.note >= 1 && cell.note <= 96 && cell.effect != 0x03 && cell.effect != 0x05 &&
                            channel.voice != nullptr;
        if (struck) watch.noteOffset[channel.voice - voiceTable] = cell.effect == kSampleOffsetEffect ? channel.sampleOffset : -1;
        if (cell.effect != kSampleOffsetEffect) continue;
        if (cell.param != 0) watch.memory[c] = sourceId(xmPattern, row, c, cell.param);
        if (channel.voice == nullptr) continue;
        const auto found = watch.bySample.find(channel.voice->sample);
        if (found == watch.bySample.end()) continue;
        std::vector<int>& reached = found->second->offsetSources;
        if (std::find(reached.begin(), reached.end(), watch.memory[c]) == reached.end()) reached.push_back(watch.memory[c]);
    }
}

void watchTick(Song& song) {
    for (int v = 0; v < kMixedVoices; ++v) {
        watch.sampleBefore[v] = voiceTable[v].sample;
        watch.positionBefore[v] = voiceTable[v].position;
    }
    const bool rowStarts = song.tick == 0;
    // The row this tick plays, as songTick will find it.
    int order = song.nextOrder >= 0 ? song.nextOrder : song.orderPosition;
    int row = song.nextRow >= 0 ? song.nextRow : song.row;
    if (rowStarts && row >= patternAt(song, order).rowCount) row = 0;
    songTick(song);
    const int64_t frames = song.samplesPerTick;
    if (watch.phase == Phase::searching && rowStarts) {
        watchOffsets(song, order, row);
        const auto [seen, added] = watch.rowStates.try_emplace(rowState(song), watch.memory, watch.memory + kChannelCount);
        if (!added) {
            // The rows from here play again with the memories as they are now: what they reached
            // from the first visit's memories, later laps reach from these.
            for (int c = 0; c < kChannelCount; ++c) {
                if (seen->second[c] >= 0 && watch.memory[c] >= 0 && seen->second[c] != watch.memory[c])
                    watch.links->emplace_back(seen->second[c], watch.memory[c]);
            }
            startFollowing();
        }
    }
    if (watch.phase == Phase::searching) {
        for (int v = 0; v < kMixedVoices; ++v) watchVoice(voiceTable[v], frames);
        watchChannels(song, frames);
    } else if (watch.phase == Phase::following) {
        bool any = false;
        for (int v = 0; v < kMixedVoices; ++v) {
            watch.carried[v] = watch.carried[v] && goesOn(v);
            if (!watch.carried[v]) continue;
            watchVoice(voiceTable[v], frames);
            any = true;
        }
        if (!any) watch.phase = Phase::done;
    }
    watch.framesBeforeTick += frames;
}

bool keepAndGoOn(void* context, const int16_t* samples, int32_t frames) {
    (void)context;
    const int64_t rendered = static_cast<int64_t>(watch.kept->size() / 2);
    const int64_t end = watch.endFrame >= 0 ? std::min(watch.endFrame, watch.keptFrames) : watch.keptFrames;
    if (rendered < end) watch.kept->insert(watch.kept->end(), samples, samples + 2 * std::min<int64_t>(frames, end - rendered));
    return watch.phase != Phase::done && watch.framesBeforeTick < watch.maxFrames;
}

// At the bound nothing says how far a one-shot note still sounding would go: the whole sample.
void reachWhatStillSounds() {
    for (int v = 0; v < kMixedVoices; ++v) {
        const Voice& voice = voiceTable[v];
        if (watch.phase == Phase::following && !watch.carried[v]) continue;
        const auto found = watch.bySample.find(voice.sample);
        if (found == watch.bySample.end() || !sounding(voice) || !oneShot(*voice.sample)) continue;
        found->second->reach = std::max<uint64_t>(found->second->reach, voice.sample->length);
    }
}

}  // namespace

SongUsage measureSongUsage(Song& song, int64_t maxFrames, int64_t keptFrames) {
    SongUsage usage;
    usage.samples.resize(song.instrumentCount);
    watch = UsageWatch{};
    watch.maxFrames = maxFrames;
    watch.keptFrames = keptFrames;
    watch.kept = &usage.frames;
    watch.sources = &usage.offsetSources;
    watch.links = &usage.offsetLinks;
    std::fill(std::begin(watch.memory), std::end(watch.memory), -1);
    std::fill(std::begin(watch.noteOffset), std::end(watch.noteOffset), -1);
    for (size_t i = 0; i < song.instrumentCount; ++i) {
        const Instrument& inst = song.instruments[i];
        usage.samples[i].resize(inst.sampleCount);
        for (size_t s = 0; s < inst.sampleCount && s < 16; ++s) {
            if (inst.samples[s] != nullptr && inst.samples[s] != &emptySample)
                watch.bySample[inst.samples[s]] = &usage.samples[i][s];
        }
    }
    setOutputGeometry(kOutputRate);
    const SongOperation ownTick = song.tickHandler;
    song.tickHandler = watchTick;
    const int32_t chunks = static_cast<int32_t>(std::min<int64_t>(maxFrames / chunkFrames + 2, INT32_MAX));
    usage.ok = renderOfflineChunksWhile(song, kMasterVolume, chunks, keepAndGoOn, nullptr);
    song.tickHandler = ownTick;
    if (watch.phase != Phase::done) reachWhatStillSounds();
    usage.repeats = watch.endFrame >= 0;
    usage.passFrames = watch.endFrame >= 0 ? watch.endFrame : std::min(watch.framesBeforeTick, maxFrames);
    if (usage.frames.size() > static_cast<size_t>(usage.passFrames) * 2) usage.frames.resize(static_cast<size_t>(usage.passFrames) * 2);
    watch = UsageWatch{};
    return usage;
}

std::vector<int16_t> renderSongFrames(Song& song, int64_t frames) {
    setOutputGeometry(kOutputRate);
    const int32_t chunks = static_cast<int32_t>((frames + chunkFrames - 1) / chunkFrames);
    std::vector<int16_t> out = renderOffline(song, kMasterVolume, chunks);
    if (out.size() > static_cast<size_t>(frames) * 2) out.resize(static_cast<size_t>(frames) * 2);
    return out;
}

}  // namespace gf::tools
