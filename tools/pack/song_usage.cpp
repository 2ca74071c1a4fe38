#include "tools/pack/song_usage.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "mixer/voice.h"
#include "output/offline_render.h"
#include "output/output_device.h"
#include "output/playback.h"
#include "replayer/channel.h"
#include "replayer/effects.h"
#include "replayer/sequencer.h"

namespace gf::tools {

namespace {

constexpr uint8_t kSampleOffsetEffect = static_cast<uint8_t>(Effect::sampleOffset);

// The tick handler is a plain function, so the watch's state lives here; one watch at a time.
struct UsageWatch {
    Song* song = nullptr;
    std::map<const Sample*, SampleUsage*> bySample;
    int64_t framesBeforeTick = 0;
    int64_t endFrame = -1;
    int64_t maxFrames = 0;
};
UsageWatch watch;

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

void watchTick(Song& song) {
    if (watch.endFrame < 0 && song.tick == 0 && song.nextOrder >= 0 && song.nextOrder <= song.orderPosition)
        watch.endFrame = watch.framesBeforeTick;
    songTick(song);
    const int64_t frames = song.samplesPerTick;
    if (watch.endFrame < 0) {
        for (int v = 0; v < kMixedVoices; ++v) {
            const Voice& voice = voiceTable[v];
            const auto found = watch.bySample.find(voice.sample);
            if (found == watch.bySample.end()) continue;
            // A voice neither sounding nor ramping reads frames nobody hears.
            if (voice.leftTarget == 0 && voice.rightTarget == 0 && voice.leftGain == 0 && voice.rightGain == 0 &&
                voice.rampFramesLeft == 0)
                continue;
            SampleUsage& use = *found->second;
            use.played = true;
            const double l = voice.leftTarget, r = voice.rightTarget;
            const double weight = (l * l + r * r) * static_cast<double>(frames);
            use.weight += weight;
            // The furthest frame this tick can read: its start, the steps of the tick, and the
            // frame after for interpolation.
            const uint64_t advance = (voice.step * static_cast<uint64_t>(frames)) >> 32;
            spreadWeight(use, *voice.sample, voice.position, advance, weight);
            use.reach = std::max<uint64_t>(use.reach, uint64_t{voice.position} + advance + 2);
            use.lowestFrequency = std::min(use.lowestFrequency, voice.frequency);
        }
        for (int c = 0; c < song.channelCount && c < kChannelCount; ++c) {
            const Channel& channel = channelTable[c];
            if (channel.voice == nullptr) continue;
            const auto found = watch.bySample.find(channel.voice->sample);
            if (found == watch.bySample.end()) continue;
            SampleUsage& use = *found->second;
            if (channel.previousEffect == kSampleOffsetEffect) use.offsetReached = true;
            use.highestNotePeriod = std::max(use.highestNotePeriod, channel.notePeriod);
            use.lowestPeriod = std::min({use.lowestPeriod, channel.period + channel.periodDelta, channel.period});
            const double l = channel.voice->leftTarget, r = channel.voice->rightTarget;
            if (l != 0 || r != 0) use.periods[channel.period - channel.periodDelta] += (l * l + r * r) * frames;
        }
    }
    watch.framesBeforeTick += frames;
}

bool stopAtPassEnd(void* context, const int16_t*, int32_t) {
    (void)context;
    if (watch.endFrame >= 0) return false;
    return watch.framesBeforeTick < watch.maxFrames;
}

}  // namespace

SongUsage measureSongUsage(Song& song, int64_t maxFrames) {
    SongUsage usage;
    usage.samples.resize(song.instrumentCount);
    watch = UsageWatch{};
    watch.song = &song;
    watch.maxFrames = maxFrames;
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
    usage.ok = renderOfflineChunksWhile(song, kMasterVolume, chunks, stopAtPassEnd, nullptr);
    song.tickHandler = ownTick;
    usage.passFrames = watch.endFrame >= 0 ? watch.endFrame : std::min(watch.framesBeforeTick, maxFrames);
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
