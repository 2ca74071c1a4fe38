#include "output/playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mixer/pcm_conversion.h"
#include "mixer/voice.h"
#include "platform/thread_priority.h"
#include "replayer/sequencer.h"
#include "song/memory.h"

namespace gf {

Song* currentSong = nullptr;
uint8_t* chunkMarks = nullptr;
int16_t* ringBuffer = nullptr;
void* mixBufferBlock = nullptr;
float* mixBuffer = nullptr;
std::atomic<int32_t> nextRenderChunk{0};
std::atomic<int32_t> playingChunk{0};
std::atomic<uint8_t> stopRequested{0};
std::atomic<uint8_t> renderBusy{0};
std::atomic<uint8_t> threadExited{1};
std::thread renderThread;

namespace {

constexpr auto kPollPeriod = std::chrono::milliseconds(5);
constexpr auto kStopWait = std::chrono::milliseconds(50);

// Peak of each ring chunk, for level meters; written with its chunk.
std::atomic<int32_t> chunkPeaks[kChunkCount];

// The marks are read by host threads while the render thread rewrites them. The fields are
// stored as atomics (elapsedMs as two naturally aligned 16-bit halves, since a packed entry
// puts it at an offset of 2), and a sequence count lets a reader see one whole mark.
std::atomic<uint32_t> markSequence{0};

template <typename T>
std::atomic_ref<T> markField(int32_t k, size_t offset) {
    return std::atomic_ref<T>(*reinterpret_cast<T*>(chunkMarks + static_cast<size_t>(k) * kChunkMarkBytes + offset));
}

void writeChunkMark(int32_t k, int32_t elapsedMs, int32_t row, int32_t orderPosition) {
    uint16_t halves[2];
    std::memcpy(halves, &elapsedMs, sizeof halves);  // the bytes of an int32 as stored
    const uint32_t sequence = markSequence.load(std::memory_order_relaxed);
    markSequence.store(sequence + 1, std::memory_order_relaxed);
    // Release on each field: a reader that sees it also sees the odd count before it.
    markField<uint16_t>(k, 2).store(halves[0], std::memory_order_release);
    markField<uint16_t>(k, 4).store(halves[1], std::memory_order_release);
    markField<uint8_t>(k, 1).store(static_cast<uint8_t>(row), std::memory_order_release);
    markField<uint8_t>(k, 0).store(static_cast<uint8_t>(orderPosition), std::memory_order_release);
    markSequence.store(sequence + 2, std::memory_order_release);
}

// Milliseconds in a block of n frames: formed in double from the single-precision
// reciprocal, rounded half to even (the default rounding mode).
int32_t blockMilliseconds(int32_t n) {
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(n) * static_cast<double>(invSampleRate) * 1000.0));
}

void releasePlaybackBuffers() {
    freeBlock(mixBufferBlock);
    mixBufferBlock = nullptr;
    mixBuffer = nullptr;
    currentSong = nullptr;
    freeBlock(chunkMarks);
    chunkMarks = nullptr;
}

}  // namespace

ChunkMark readChunkMark(int32_t k) {
    ChunkMark mark{};
    // A few tries for a mark that was not being rewritten meanwhile; then whatever was read,
    // which may mix the old and the new entry.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const uint32_t before = markSequence.load(std::memory_order_acquire);
        // Acquire on each field keeps the second look at the count after them.
        uint16_t halves[2] = {markField<uint16_t>(k, 2).load(std::memory_order_acquire),
                              markField<uint16_t>(k, 4).load(std::memory_order_acquire)};
        mark.row = markField<uint8_t>(k, 1).load(std::memory_order_acquire);
        mark.orderPosition = markField<uint8_t>(k, 0).load(std::memory_order_acquire);
        std::memcpy(&mark.elapsedMs, halves, sizeof halves);
        const uint32_t after = markSequence.load(std::memory_order_relaxed);
        if (before == after && (before & 1) == 0) break;
    }
    return mark;
}

bool preparePlayback(Song& song, int32_t masterVolume) {
    resetPlayback(song, masterVolume);
    // A ring left looping by an earlier playback is let go only once the device is reset.
    resetWaveDevice(waveOut);
    releaseRingBuffer();

    const int32_t chunkCount = ringFrames / chunkFrames;
    currentSong = &song;
    chunkMarks = static_cast<uint8_t*>(allocZeroed(static_cast<size_t>(chunkCount) * kChunkMarkBytes));
    ringBuffer = static_cast<int16_t*>(allocZeroed(static_cast<size_t>(ringFrames) * 4));
    mixBufferBlock = allocZeroed(static_cast<size_t>(ringFrames) * 8 + 256);
    if (chunkMarks == nullptr || ringBuffer == nullptr || mixBufferBlock == nullptr) {
        releasePlaybackBuffers();
        releaseRingBuffer();
        return false;
    }
    const auto address = reinterpret_cast<uintptr_t>(mixBufferBlock);
    mixBuffer = reinterpret_cast<float*>((address + 15) & ~uintptr_t{15});
    nextRenderChunk.store(0, std::memory_order_relaxed);
    playingChunk.store(0, std::memory_order_relaxed);
    for (auto& peak : chunkPeaks) peak.store(0, std::memory_order_relaxed);
    return true;
}

void releaseRingBuffer() {
    freeBlock(ringBuffer);
    ringBuffer = nullptr;
}

void startPlayback(Song& song, int32_t masterVolume) {
    // Without its buffers there is nothing to play; the program runs on in silence.
    if (!preparePlayback(song, masterVolume)) return;

    // Prime the whole ring before anything sounds.
    do {
        renderChunk();
    } while (nextRenderChunk.load(std::memory_order_relaxed) != 0);

    playLooping(waveOut, ringBuffer, static_cast<uint32_t>(ringFrames) * 4);

    stopRequested.store(0);
    // Cleared here rather than only by the thread, so that a stop right after the start
    // always waits for the thread.
    threadExited.store(0);
    renderThread = std::thread(renderThreadMain, nullptr);
}

void renderChunk() {
    Song& song = *currentSong;
    const int32_t c = nextRenderChunk.load(std::memory_order_relaxed);
    const size_t chunkStart = static_cast<size_t>(c) * static_cast<size_t>(chunkFrames) * 2;
    float* out = mixBuffer + chunkStart;
    std::fill(out, out + static_cast<size_t>(chunkFrames) * 2, 0.0f);

    int32_t left = song.samplesLeftInTick;
    int32_t done = 0;
    while (done < chunkFrames) {
        if (left == 0) {
            if (song.tickHandler != nullptr) song.tickHandler(song);
            // Read after the tick: a tempo change made by it sets the length of this tick.
            left = song.samplesPerTick;
        }
        const int32_t n = done + left <= chunkFrames ? left : chunkFrames - done;
        mixVoices(out, n);
        done += n;
        left -= n;
        out += static_cast<size_t>(n) * 2;
        // Wraps after 24 days of playing, like the device's own counters.
        song.elapsedMs = static_cast<int32_t>(static_cast<uint32_t>(song.elapsedMs) +
                                              static_cast<uint32_t>(blockMilliseconds(n)));
    }
    writeChunkMark(c, song.elapsedMs, song.row, song.orderPosition);
    song.samplesLeftInTick = left;

    int16_t* pcm = ringBuffer + chunkStart;
    convertToPcm16(pcm, mixBuffer + chunkStart, chunkFrames);
    int32_t peak = 0;
    for (size_t i = 0; i < static_cast<size_t>(chunkFrames) * 2; ++i) peak = std::max(peak, std::abs(int32_t{pcm[i]}));
    chunkPeaks[c].store(peak, std::memory_order_relaxed);

    const int32_t chunkCount = ringFrames / chunkFrames;
    nextRenderChunk.store(c + 1 == chunkCount ? 0 : c + 1, std::memory_order_relaxed);
}

int32_t renderThreadMain(void* parameter) {
    (void)parameter;
    threadExited.store(0);
    raiseCurrentThreadPriority();
    const int32_t chunkCount = ringFrames / chunkFrames;
    while (stopRequested.load() == 0) {
        const uint64_t frames = waveDevicePosition(waveOut) >> 2;
        const auto playing = static_cast<int32_t>((frames % static_cast<uint64_t>(ringFrames)) /
                                                  static_cast<uint64_t>(chunkFrames));
        // Every chunk the device has finished since the last look, oldest first.
        while (nextRenderChunk.load(std::memory_order_relaxed) != playing) {
            renderBusy.store(1);
            renderChunk();
            publishBufferWrites(waveOut);
            const int32_t next = playingChunk.load(std::memory_order_relaxed) + 1;
            playingChunk.store(next == chunkCount ? 0 : next);
            renderBusy.store(0);
        }
        std::this_thread::sleep_for(kPollPeriod);
    }
    threadExited.store(1);
    return 0;
}

void stopPlayback() {
    stopRequested.store(1);
    if (renderThread.joinable()) {
        // The thread ends at its next look at the flag, after its sleep or its catch-up.
        while (threadExited.load() == 0) std::this_thread::sleep_for(kStopWait);
        renderThread.join();
    }
    releasePlaybackBuffers();
}

bool isRenderBusy() { return renderBusy.load() != 0; }

int32_t getPlayingOrder(int32_t enabled) {
    if (enabled == 0 || chunkMarks == nullptr) return 0;
    return readChunkMark(playingChunk.load()).orderPosition;
}

int32_t getPlayingRow(int32_t enabled) {
    if (enabled == 0 || chunkMarks == nullptr) return 0;
    return readChunkMark(playingChunk.load()).row;
}

int32_t getPlayingTime(int32_t enabled) {
    if (enabled == 0 || chunkMarks == nullptr) return 0;
    return readChunkMark(playingChunk.load()).elapsedMs;
}

int32_t getPlayingPeak(int32_t enabled) {
    if (enabled == 0) return 0;
    return chunkPeaks[playingChunk.load()].load(std::memory_order_relaxed);
}

}  // namespace gf
