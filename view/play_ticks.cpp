#include "view/play_ticks.h"

#include <algorithm>
#include <atomic>

#include "mixer/voice.h"
#include "mixer/voice_level.h"
#include "replayer/channel.h"
#include "replayer/sequencer.h"
#include "replayer/song_pass.h"

namespace gf::pxm {

namespace {

// Enough ticks for the time between rendering and hearing (the ring and a sound server's
// queue, a quarter of a second) at the shortest tick (about 10 ms at 255 BPM), and more.
constexpr uint64_t kKeptTicks = 128;

// One tick's state, written by the render thread under a sequence count (odd while it writes)
// and read by any thread; the fields are atomics so that a read racing a write is only wasted.
struct TickSlot {
    std::atomic<uint64_t> sequence{0};
    std::atomic<int32_t> startMs{0};
    std::atomic<int32_t> speed{0};
    std::atomic<int32_t> bpm{0};
    std::atomic<uint16_t> levels[kMaxViewChannels] = {};
};

TickSlot tickSlots[kKeptTicks];
std::atomic<uint64_t> ticksWritten{0};
std::atomic<int32_t> jumpRequest{-1};
std::atomic<int32_t> passEndMs{-1};
// Render thread only (set before it starts).
SongOperation songOwnTick = nullptr;
uint64_t tickNumber = 0;
PassWatch passWatch;

void keepTick(const Song& song) {
    TickSlot& slot = tickSlots[tickNumber % kKeptTicks];
    const uint64_t sequence = 2 * tickNumber;
    // The fields are stored with release and read with acquire, so that a reader that sees any
    // of them also sees the odd count before them (no fences: the thread sanitizer has none).
    slot.sequence.store(sequence + 1, std::memory_order_relaxed);
    slot.startMs.store(song.elapsedMs, std::memory_order_release);
    slot.speed.store(song.speed, std::memory_order_release);
    slot.bpm.store(song.bpm, std::memory_order_release);
    const int channels = std::min<int>(song.channelCount, kMaxViewChannels);
    for (int c = 0; c < channels; ++c) {
        // A channel sounds through its voice and, while an old note fades, its partner.
        const Voice* voice = channelTable[c].voice;
        int32_t level = 0;
        if (voice != nullptr) {
            level = voiceLevel(*voice, song.samplesPerTick);
            const int partner = voice->index < kPartnerDistance ? voice->index + kPartnerDistance
                                                                 : voice->index - kPartnerDistance;
            level = std::max(level, voiceLevel(voiceTable[partner], song.samplesPerTick));
        }
        slot.levels[c].store(static_cast<uint16_t>(level), std::memory_order_release);
    }
    slot.sequence.store(sequence + 2, std::memory_order_release);
    ++tickNumber;
    ticksWritten.store(tickNumber, std::memory_order_release);
}

void watchedTick(Song& song) {
    if (tickStartsNewPass(passWatch, song)) {
        // Kept until the view has taken it: the next one is kept only after that.
        int32_t none = -1;
        passEndMs.compare_exchange_strong(none, song.elapsedMs, std::memory_order_relaxed);
    }
    // A jump asked for by the view moves within the pass: the orders from its target on count
    // as not played yet.
    const int32_t jump = jumpRequest.exchange(-1, std::memory_order_relaxed);
    if (jump >= 0 && jump < song.songLength) {
        jumpToOrder(song, jump);
        forgetOrdersFrom(passWatch, jump);
    }
    songOwnTick(song);
    keepTick(song);
}

}  // namespace

void watchSongTicks(Song& song) {
    songOwnTick = song.tickHandler != nullptr && song.tickHandler != watchedTick ? song.tickHandler : songTick;
    song.tickHandler = watchedTick;
    tickNumber = 0;
    startPass(passWatch);
    ticksWritten.store(0);
    jumpRequest.store(-1);
    passEndMs.store(-1);
}

bool tickStateAt(int32_t elapsedMs, TickState& state) {
    const uint64_t written = ticksWritten.load(std::memory_order_acquire);
    // The newest first; the oldest few are left alone, the render thread may be rewriting them.
    const uint64_t oldest = written > kKeptTicks - 4 ? written - (kKeptTicks - 4) : 0;
    for (uint64_t n = written; n-- > oldest;) {
        const TickSlot& slot = tickSlots[n % kKeptTicks];
        const uint64_t sequence = slot.sequence.load(std::memory_order_acquire);
        if (sequence != 2 * n + 2) return false;
        const int32_t startMs = slot.startMs.load(std::memory_order_acquire);
        // Signed difference: the count wraps after 24 days.
        if (static_cast<int32_t>(static_cast<uint32_t>(startMs) - static_cast<uint32_t>(elapsedMs)) > 0) continue;
        state.startMs = startMs;
        state.speed = slot.speed.load(std::memory_order_acquire);
        state.bpm = slot.bpm.load(std::memory_order_acquire);
        for (int c = 0; c < kMaxViewChannels; ++c) state.levels[c] = slot.levels[c].load(std::memory_order_acquire);
        return slot.sequence.load(std::memory_order_relaxed) == sequence;
    }
    return false;
}

void requestOrderJump(int32_t order) { jumpRequest.store(order, std::memory_order_relaxed); }

int32_t pendingPassEndMs() { return passEndMs.load(std::memory_order_relaxed); }

void takePassEnd(int32_t elapsedMs) { passEndMs.compare_exchange_strong(elapsedMs, -1, std::memory_order_relaxed); }

int32_t passLengthMs(Song& song, int32_t masterVolume, int32_t rate) {
    const SongOperation tick = song.tickHandler != nullptr && song.tickHandler != watchedTick ? song.tickHandler
                                                                                              : songTick;
    resetPlayback(song, masterVolume, rate);
    const int64_t most = int64_t{kMostPassSeconds} * rate;
    int64_t frames = 0;
    PassWatch watch;
    startPass(watch);
    while (frames < most) {
        if (tickStartsNewPass(watch, song)) break;
        tick(song);
        frames += song.samplesPerTick;
    }
    resetVoices(static_cast<uint32_t>(rate));
    resetPlayback(song, masterVolume, rate);
    return static_cast<int32_t>(frames * 1000 / rate);
}

}  // namespace gf::pxm
