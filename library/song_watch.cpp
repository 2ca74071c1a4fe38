#include "library/song_watch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "mixer/voice.h"
#include "mixer/voice_level.h"
#include "output/output_device.h"
#include "replayer/channel.h"
#include "replayer/pattern_position.h"
#include "replayer/sequencer.h"
#include "replayer/song_pass.h"

namespace gf::library {

namespace {

// Events waiting for the host: one writer (the render path), one reader (the host).
constexpr uint64_t kQueueSize = 1024;
struct QueuedEvent {
    Event event;
    uint64_t run = 0;  // the watchSong call it belongs to
};
QueuedEvent queue[kQueueSize];
std::atomic<uint64_t> queueHead{0};  // written by the render path
std::atomic<uint64_t> queueTail{0};  // written by the reader
std::atomic<uint64_t> dropped{0};
std::atomic<uint64_t> currentRun{0};

// Ticks kept for the position and level queries, each under a sequence count (odd while it is
// written). Tick numbers never go back, so a slot of an earlier run is never taken for one of
// this run.
constexpr uint64_t kKeptTicks = 128;
struct TickSlot {
    std::atomic<uint64_t> sequence{0};
    std::atomic<uint64_t> frame{0};
    std::atomic<int32_t> order{0};
    std::atomic<int32_t> pattern{0};
    std::atomic<int32_t> row{0};
    std::atomic<int32_t> tick{0};
    std::atomic<int32_t> ms{0};
    std::atomic<uint16_t> levels[kMaxChannels] = {};
};
TickSlot tickSlots[kKeptTicks];
std::atomic<uint64_t> ticksWritten{0};
std::atomic<uint64_t> firstTickOfRun{0};

std::atomic<uint32_t> muteMask{0};
std::atomic<bool> loopingWanted{true};

// Render path only (set by watchSong before it runs).
uint64_t nextTickFrame = 0;  // song frame at which the next tick begins
uint64_t renderFrom = 0;     // where the render path begins: the frames before it are mixed unheard
uint64_t publishFrom = 0;    // ticks that begin before it queue no events and are not kept
// The length of the tick the render path entered part way through, put back at the next tick.
int32_t fullTickLength = 0;
bool passOver = false;       // one pass played with looping off: the song stands still
int32_t lastOrder = -1;      // order of the last row event
uint64_t runNumber = 0;
std::vector<float> seekScratch;
int32_t shadowTargets[kMixedVoices][2];  // the voices' gains as the replayer left them
uint32_t zeroedVoices = 0;               // bit c: voices c and c + 32 were muted at the last tick
PassWatch passWatch;                     // where one pass ends, by the rule every tool uses

void pushEvent(EventType type, const Song& song) {
    const uint64_t head = queueHead.load(std::memory_order_relaxed);
    if (head - queueTail.load(std::memory_order_acquire) >= kQueueSize) {
        dropped.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    QueuedEvent& slot = queue[head % kQueueSize];
    slot.event.type = type;
    slot.event.order = song.orderPosition;
    slot.event.pattern = song.orderTable[static_cast<uint8_t>(song.orderPosition)];
    slot.event.row = song.row;
    slot.event.ms = song.elapsedMs;
    slot.event.frame = nextTickFrame;
    slot.run = runNumber;
    queueHead.store(head + 1, std::memory_order_release);
}

void keepTick(const Song& song, int32_t tick) {
    const uint64_t n = ticksWritten.load(std::memory_order_relaxed);
    TickSlot& slot = tickSlots[n % kKeptTicks];
    // Release stores after the odd count, acquire loads by the reader: a reader that sees any
    // field also sees that the slot is being written.
    slot.sequence.store(2 * n + 1, std::memory_order_relaxed);
    slot.frame.store(nextTickFrame, std::memory_order_release);
    slot.order.store(song.orderPosition, std::memory_order_release);
    slot.pattern.store(song.orderTable[static_cast<uint8_t>(song.orderPosition)], std::memory_order_release);
    slot.row.store(song.row, std::memory_order_release);
    slot.tick.store(tick, std::memory_order_release);
    slot.ms.store(song.elapsedMs, std::memory_order_release);
    const int channels = std::min<int>(song.channelCount, kMaxChannels);
    for (int c = 0; c < kMaxChannels; ++c) {
        int32_t level = 0;
        if (c < channels) {
            level = std::max(voiceLevel(voiceTable[c], song.samplesPerTick),
                             voiceLevel(voiceTable[c + kPartnerDistance], song.samplesPerTick));
        }
        slot.levels[c].store(static_cast<uint16_t>(level), std::memory_order_release);
    }
    slot.sequence.store(2 * n + 2, std::memory_order_release);
    ticksWritten.store(n + 1, std::memory_order_release);
}

// Channel c drives voice c or its partner c + 32. The replayer always sees its own gains: the
// muted ones are put back before its tick and taken away again after it.
void restoreMutedVoices() {
    for (int c = 0; c < kPartnerDistance; ++c) {
        if ((zeroedVoices >> c & 1) == 0) continue;
        for (int v : {c, c + kPartnerDistance}) {
            voiceTable[v].leftTarget = shadowTargets[v][0];
            voiceTable[v].rightTarget = shadowTargets[v][1];
        }
    }
}

void muteVoices(uint32_t mask) {
    for (int v = 0; v < kMixedVoices; ++v) {
        shadowTargets[v][0] = voiceTable[v].leftTarget;
        shadowTargets[v][1] = voiceTable[v].rightTarget;
    }
    zeroedVoices = mask;
    for (int c = 0; c < kPartnerDistance; ++c) {
        if ((mask >> c & 1) == 0) continue;
        for (int v : {c, c + kPartnerDistance}) {
            voiceTable[v].leftTarget = 0;
            voiceTable[v].rightTarget = 0;
        }
    }
}

// One tick of the song with mutes and the one-pass end; `publish` queues its events and keeps
// it for the queries.
void runTick(Song& song, bool publish) {
    if (!passOver && tickStartsNewPass(passWatch, song)) {
        if (publish) pushEvent(EventType::passEnded, song);
        passOver = !loopingWanted.load(std::memory_order_relaxed);
    }
    if (passOver) {
        // The song stands still and every voice fades out.
        for (int v = 0; v < kMixedVoices; ++v) {
            voiceTable[v].leftTarget = 0;
            voiceTable[v].rightTarget = 0;
        }
        zeroedVoices = 0;
        if (publish) keepTick(song, song.tick);
        return;
    }
    restoreMutedVoices();
    const int32_t tick = song.tick;
    songTick(song);
    muteVoices(muteMask.load(std::memory_order_relaxed));
    if (!publish) return;
    if (tick == 0) {
        if (song.orderPosition != lastOrder) pushEvent(EventType::order, song);
        lastOrder = song.orderPosition;
        pushEvent(EventType::row, song);
    }
    keepTick(song, tick);
}

// Milliseconds in a block of n frames, as the render path counts them.
int32_t blockMilliseconds(int32_t n) {
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(n) * static_cast<double>(invSampleRate) * 1000.0));
}

// The tick at nextTickFrame, mixed without output up to its end or renderFrom, whichever comes
// first, in the blocks a render from the start mixes it in: the voices and elapsedMs come out as
// that render has them. nextTickFrame moves to the tick's end.
void runTickUnheard(Song& song) {
    runTick(song, false);
    const uint64_t end = nextTickFrame + static_cast<uint64_t>(song.samplesPerTick);
    const uint64_t until = std::min(end, renderFrom);
    const auto chunk = static_cast<uint64_t>(chunkFrames);
    for (uint64_t at = nextTickFrame; at < until;) {
        const auto n = static_cast<int32_t>(std::min(until, (at / chunk + 1) * chunk) - at);
        std::fill(seekScratch.begin(), seekScratch.begin() + 2 * n, 0.0f);
        mixVoices(seekScratch.data(), n);
        song.elapsedMs = static_cast<int32_t>(static_cast<uint32_t>(song.elapsedMs) +
                                              static_cast<uint32_t>(blockMilliseconds(n)));
        at += static_cast<uint64_t>(n);
    }
    nextTickFrame = end;
}

// Runs the song from its start up to renderFrom, unheard, then the tick there. When renderFrom
// falls inside a tick, the render path is left to mix the rest of that tick: the song's tick
// length says how much is left until the next tick, and is put back then.
void runUpToRenderStart(Song& song) {
    while (nextTickFrame < renderFrom) {
        runTickUnheard(song);
        if (nextTickFrame > renderFrom) {
            fullTickLength = song.samplesPerTick;
            song.samplesPerTick = static_cast<int32_t>(nextTickFrame - renderFrom);
            return;
        }
    }
    runTick(song, nextTickFrame >= publishFrom);
    nextTickFrame += static_cast<uint64_t>(song.samplesPerTick);
}

void watchedTick(Song& song) {
    if (nextTickFrame < renderFrom) {
        runUpToRenderStart(song);
        return;
    }
    if (fullTickLength != 0) {
        song.samplesPerTick = fullTickLength;
        fullTickLength = 0;
    }
    runTick(song, nextTickFrame >= publishFrom);
    nextTickFrame += static_cast<uint64_t>(song.samplesPerTick);
}

}  // namespace

void watchSong(Song& song, uint64_t startFrame, uint64_t renderStart, bool looping) {
    song.tickHandler = watchedTick;
    nextTickFrame = 0;
    renderFrom = std::min(renderStart, startFrame);
    publishFrom = startFrame;
    fullTickLength = 0;
    passOver = false;
    startPass(passWatch);
    lastOrder = -1;
    zeroedVoices = 0;
    loopingWanted.store(looping);
    seekScratch.assign(static_cast<size_t>(chunkFrames) * 2, 0.0f);
    firstTickOfRun.store(ticksWritten.load());
    runNumber = currentRun.fetch_add(1) + 1;
}

bool findSeekFrame(Song& song, int32_t masterVolume, int32_t order, int32_t row, int32_t ms, SeekPoint& point) {
    resetPlayback(song, masterVolume, sampleRate);
    const uint64_t msFrame = ms >= 0 ? static_cast<uint64_t>(ms) * static_cast<uint64_t>(sampleRate) / 1000 : 0;
    uint64_t at = 0;
    bool found = false;
    point = SeekPoint{0, order, row};
    // One pass at most, and at most an hour of it.
    const uint64_t most = uint64_t{3600} * static_cast<uint64_t>(sampleRate);
    PassWatch watch;
    startPass(watch);
    for (bool first = true; at < most; first = false) {
        // Asked on every tick, so that the watch sees each order played.
        const bool newPass = tickStartsNewPass(watch, song);
        if (!first && newPass) break;
        if (ms < 0 && song.tick == 0) {
            // The row the coming tick starts.
            const int32_t nextOrder = song.nextOrder >= 0 ? song.nextOrder : song.orderPosition;
            int32_t nextRow = song.nextRow >= 0 ? song.nextRow : song.row;
            if (nextRow >= patternAt(song, nextOrder).rowCount) nextRow = 0;
            if (nextOrder == order && nextRow == row) {
                found = true;
                break;
            }
        }
        songTick(song);
        const uint64_t tickEnd = at + static_cast<uint64_t>(song.samplesPerTick);
        if (ms >= 0 && tickEnd > msFrame) {
            found = true;
            point.order = song.orderPosition;
            point.row = song.row;
            break;
        }
        at = tickEnd;
    }
    point.frame = at;
    resetPlayback(song, masterVolume, sampleRate);
    return found;
}

uint64_t offlineRenderStart(uint64_t startFrame) {
    return startFrame - startFrame % static_cast<uint64_t>(chunkFrames);
}

bool runTowardRenderStart(Song& song, uint64_t frames) {
    const uint64_t stop = nextTickFrame + frames;
    while (nextTickFrame < renderFrom) {
        if (nextTickFrame >= stop) return false;
        runTickUnheard(song);
        if (nextTickFrame > renderFrom) {
            // The render path mixes the rest of this tick before it asks for the next.
            song.samplesLeftInTick = static_cast<int32_t>(nextTickFrame - renderFrom);
            return true;
        }
    }
    return true;
}

void setMutedChannels(uint32_t mask) { muteMask.store(mask); }
uint32_t mutedChannels() { return muteMask.load(); }
void setLooping(bool looping) { loopingWanted.store(looping); }

bool tickAt(uint64_t frame, TickRecord& record) {
    const uint64_t written = ticksWritten.load(std::memory_order_acquire);
    const uint64_t first = firstTickOfRun.load(std::memory_order_acquire);
    // The newest first; the oldest few are left alone, the render path may be rewriting them.
    uint64_t oldest = written > kKeptTicks - 4 ? written - (kKeptTicks - 4) : 0;
    oldest = std::max(oldest, first);
    for (uint64_t n = written; n-- > oldest;) {
        const TickSlot& slot = tickSlots[n % kKeptTicks];
        const uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
        if (sequence != 2 * n + 2) return false;
        const uint64_t start = slot.frame.load(std::memory_order_acquire);
        if (start > frame) continue;
        record.frame = start;
        record.order = slot.order.load(std::memory_order_acquire);
        record.pattern = slot.pattern.load(std::memory_order_acquire);
        record.row = slot.row.load(std::memory_order_acquire);
        record.tick = slot.tick.load(std::memory_order_acquire);
        record.ms = slot.ms.load(std::memory_order_acquire);
        for (int c = 0; c < kMaxChannels; ++c) record.levels[c] = slot.levels[c].load(std::memory_order_acquire);
        return slot.sequence.load(std::memory_order_acquire) == sequence;
    }
    return false;
}

bool takeEvent(uint64_t audibleEnd, Event& event) {
    const uint64_t run = currentRun.load(std::memory_order_acquire);
    for (;;) {
        const uint64_t tail = queueTail.load(std::memory_order_relaxed);
        if (tail == queueHead.load(std::memory_order_acquire)) return false;
        const QueuedEvent& slot = queue[tail % kQueueSize];
        if (slot.run != run) {
            // Left from before a seek or a load.
            queueTail.store(tail + 1, std::memory_order_release);
            continue;
        }
        if (slot.event.frame >= audibleEnd) return false;
        event = slot.event;
        queueTail.store(tail + 1, std::memory_order_release);
        return true;
    }
}

uint64_t eventsDropped() { return dropped.load(); }

}  // namespace gf::library
