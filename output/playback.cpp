#include "output/playback.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "mixer/pcm_conversion.h"
#include "mixer/voice.h"
#include "output/render_schedule.h"
#include "platform/thread_priority.h"
#include "platform/wave_device_position.h"
#include "replayer/sequencer.h"
#include "song/memory.h"

namespace gf {

Song* currentSong = nullptr;
int16_t* ringBuffer = nullptr;
void* mixBufferBlock = nullptr;
float* mixBuffer = nullptr;
std::atomic<int32_t> nextRenderChunk{0};
std::atomic<uint8_t> stopRequested{0};
std::atomic<uint8_t> renderBusy{0};
std::atomic<uint8_t> threadExited{1};
Thread* renderThread = nullptr;

namespace {

// The marks of the last chunks rendered, by chunk number modulo kMarkHistory, one atomic word
// each (order position, row and elapsedMs packed), so that a query never sees half of one.
// The device takes chunks well ahead of what is heard; the history reaches back past what it
// holds. The table lives as long as the program: a query that comes while playback stops
// reads a mark, never freed memory.
std::atomic<uint64_t> chunkMarkWords[kMarkHistory];
// Peak of each chunk, for level meters; written with its mark.
std::atomic<int32_t> chunkPeaks[kMarkHistory];
// Set from the priming until stopPlayback: the queries answer only then.
std::atomic<bool> marksValid{false};

// The render thread's sleep, cut short by a stop, and by the device's takes when it tells them.
WakeableSleep renderSleep;
// Set before the render thread starts: the device nudges it at each take.
bool deviceNudges = false;

// What is heard, as the render thread last saw it, for the queries: moved on in real time
// between its looks while the device's own position moves, never beyond what was taken and
// rendered. Kept for the whole program, like the marks.
DevicePosition heardClock;
// The render thread's count of chunks rendered (nextDeviceChunk), for the queries.
std::atomic<uint64_t> renderedChunks{0};
// Looks at the device finished; written by the render thread only.
std::atomic<uint64_t> lookCount{0};

// Render thread only (and the priming, before it exists): the device chunk that the next
// render fills, counted from the start of the loop.
uint64_t nextDeviceChunk = 0;
// The number of the chunk renderChunk fills next, under which it keeps the mark.
uint64_t markChunk = 0;
uint64_t highestTakenFrames = 0;
uint64_t highestHeardFrames = 0;

// A device that reads the ring in place is looked at again at least this often: its position
// may run ahead of the clock in bursts (Wine's waveOut copies 40 ms at a time as it starts).
constexpr int64_t kLongestSleepNs = 5'000'000;
// A device that nudges at each take is looked at again after this long without one (the
// server went away, or stalls): it then runs on the clock alone, and nothing is heard.
constexpr int64_t kLongestNudgedSleepNs = 100'000'000;
// Wake a little after the chunk should have ended: the device position moves in steps.
constexpr int64_t kWakeMarginNs = 1'000'000;

int64_t lookAtDevice();

uint64_t packMark(int32_t orderPosition, int32_t row, int32_t elapsedMs) {
    return static_cast<uint64_t>(static_cast<uint8_t>(orderPosition)) |
           static_cast<uint64_t>(static_cast<uint8_t>(row)) << 8 |
           static_cast<uint64_t>(static_cast<uint32_t>(elapsedMs)) << 16;
}

size_t markPlace(uint64_t n) { return static_cast<size_t>(n % kMarkHistory); }

void writeChunkMark(uint64_t n, int32_t elapsedMs, int32_t row, int32_t orderPosition) {
    chunkMarkWords[markPlace(n)].store(packMark(orderPosition, row, elapsedMs), std::memory_order_relaxed);
}

// After a stall of a lap or more the chunks from `next` up to `firstRendered` were not
// rendered: the device took again what their ring places held, the chunks of the last lap
// before `next`. Their marks and peaks are those. Render thread only.
void markSkippedChunks(uint64_t next, uint64_t firstRendered, int32_t chunkCount) {
    const auto count = static_cast<uint64_t>(chunkCount);
    uint64_t words[kChunkCount];
    int32_t peaks[kChunkCount];
    for (uint64_t i = 0; i < count; ++i) {
        words[i] = chunkMarkWords[markPlace(next - count + i)].load(std::memory_order_relaxed);
        peaks[i] = chunkPeaks[markPlace(next - count + i)].load(std::memory_order_relaxed);
    }
    // Only as many as the history holds besides the chunks about to be rendered.
    const auto reach = static_cast<uint64_t>(kMarkHistory - kChunkCount);
    const uint64_t from = std::max(next, firstRendered > reach ? firstRendered - reach : 0);
    for (uint64_t n = from; n < firstRendered; ++n) {
        const uint64_t i = (n - next) % count;
        chunkMarkWords[markPlace(n)].store(words[i], std::memory_order_relaxed);
        chunkPeaks[markPlace(n)].store(peaks[i], std::memory_order_relaxed);
    }
}

// Milliseconds in a block of n frames: formed in double from the single-precision
// reciprocal, rounded half to even (the default rounding mode).
int32_t blockMilliseconds(int32_t n) {
    return static_cast<int32_t>(std::lrint(static_cast<double>(n) * static_cast<double>(invSampleRate) * 1000.0));
}

void releasePlaybackBuffers() {
    marksValid.store(false);
    freeBlock(mixBufferBlock);
    mixBufferBlock = nullptr;
    mixBuffer = nullptr;
    currentSong = nullptr;
}

}  // namespace

ChunkMark readChunkMark(uint64_t n) {
    const uint64_t word = chunkMarkWords[markPlace(n)].load(std::memory_order_relaxed);
    ChunkMark mark{};
    mark.orderPosition = static_cast<uint8_t>(word);
    mark.row = static_cast<uint8_t>(word >> 8);
    mark.elapsedMs = static_cast<int32_t>(static_cast<uint32_t>(word >> 16));
    return mark;
}

bool preparePlayback(Song& song, int32_t masterVolume) {
    // The loader knows no replayer: playback gives the song its tick, unless the caller drives
    // the song with a tick of its own.
    if (song.tickHandler == nullptr) song.tickHandler = songTick;
    resetPlayback(song, masterVolume, sampleRate);
    // A ring left looping by an earlier playback is let go only once the device is reset.
    resetWaveDevice(waveOut);
    releaseRingBuffer();

    currentSong = &song;
    ringBuffer = static_cast<int16_t*>(allocZeroed(static_cast<size_t>(ringFrames * kWaveFrameBytes)));
    mixBufferBlock = allocZeroed(static_cast<size_t>(ringFrames) * 8 + 256);
    if (ringBuffer == nullptr || mixBufferBlock == nullptr) {
        releasePlaybackBuffers();
        releaseRingBuffer();
        return false;
    }
    const auto address = reinterpret_cast<uintptr_t>(mixBufferBlock);
    mixBuffer = reinterpret_cast<float*>((address + 15) & ~uintptr_t{15});
    nextRenderChunk.store(0, std::memory_order_relaxed);
    renderedChunks.store(0, std::memory_order_release);
    lookCount.store(0, std::memory_order_release);
    resetDevicePosition(heardClock, sampleRate, steadyNowNs());
    nextDeviceChunk = 0;
    markChunk = 0;
    highestTakenFrames = 0;
    highestHeardFrames = 0;
    for (auto& peak : chunkPeaks) peak.store(0, std::memory_order_relaxed);
    for (auto& mark : chunkMarkWords) mark.store(0, std::memory_order_relaxed);
    marksValid.store(true);
    return true;
}

void releaseRingBuffer() {
    freeBlock(ringBuffer);
    ringBuffer = nullptr;
}

void startPlayback(Song& song, int32_t masterVolume) {
    // One playback at a time: a running one is ended first, as stopPlayback would.
    if (renderThread != nullptr) stopPlayback();
    // Without its buffers there is nothing to play; the program runs on in silence.
    if (!preparePlayback(song, masterVolume)) return;

    // Prime the whole ring before anything sounds.
    primeRing();

    stopRequested.store(0);
    // Cleared here rather than only by the thread, so that a stop right after the start
    // always waits for the thread.
    threadExited.store(0);
    armSleep(renderSleep);
    // A device that copies the ring in steps of its own wakes the thread at each: the places it
    // took may be rendered again at once. A nudge before the thread sleeps is kept.
    deviceNudges = watchDeviceTakes(waveOut, &renderSleep);
    playLooping(waveOut, ringBuffer, static_cast<uint32_t>(ringFrames * kWaveFrameBytes));
    // The device may take most of the ring as it starts, and more within milliseconds (Wine's
    // waveOut: 100 ms at the write, 140 ms within 6 ms, 200 ms within 26 ms). What it took is
    // rendered again here, at once: a new thread's first look could come after the device
    // has wrapped, and the first lap would repeat.
    lookAtDevice();
    renderThread = startThread(renderThreadMain, nullptr);
    // Without a thread the ring keeps its contents; the stop must not wait for one.
    if (renderThread == nullptr) threadExited.store(1);
}

void primeRing() {
    do {
        renderChunk();
    } while (nextRenderChunk.load(std::memory_order_relaxed) != 0);
    nextDeviceChunk = static_cast<uint64_t>(ringFrames / chunkFrames);
    renderedChunks.store(nextDeviceChunk, std::memory_order_release);
}

int32_t renderAhead(uint64_t takenFrames) {
    const int32_t chunkCount = ringFrames / chunkFrames;
    const RenderStep step = planRender(nextDeviceChunk, takenFrames, chunkFrames, chunkCount);
    const uint64_t firstRendered = step.nextChunk - static_cast<uint64_t>(step.chunksToRender);
    if (firstRendered != nextDeviceChunk) markSkippedChunks(nextDeviceChunk, firstRendered, chunkCount);
    markChunk = firstRendered;
    // Every chunk whose place the device has finished since the last look, oldest first.
    for (int32_t i = 0; i < step.chunksToRender; ++i) {
        renderBusy.store(1);
        renderChunk();
        publishBufferWrites(waveOut);
        renderBusy.store(0);
    }
    nextDeviceChunk = step.nextChunk;
    renderedChunks.store(nextDeviceChunk, std::memory_order_release);
    return step.chunksToRender;
}

uint64_t renderedChunkCount() { return renderedChunks.load(std::memory_order_acquire); }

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
    writeChunkMark(markChunk, song.elapsedMs, song.row, song.orderPosition);
    song.samplesLeftInTick = left;

    int16_t* pcm = ringBuffer + chunkStart;
    convertToPcm16(pcm, mixBuffer + chunkStart, chunkFrames);
    int32_t peak = 0;
    for (size_t i = 0; i < static_cast<size_t>(chunkFrames) * 2; ++i) peak = std::max(peak, std::abs(int32_t{pcm[i]}));
    chunkPeaks[markPlace(markChunk)].store(peak, std::memory_order_relaxed);
    ++markChunk;

    const int32_t chunkCount = ringFrames / chunkFrames;
    nextRenderChunk.store(c + 1 == chunkCount ? 0 : c + 1, std::memory_order_relaxed);
}

namespace {

// One look at the device: renders the places it has finished taking, publishes what is heard,
// and says how long to sleep until the next look. The render thread's, and the start's once
// before the thread exists.
int64_t lookAtDevice() {
    // A ring place is rewritten once the device has finished taking what it held: what a
    // sound server still queues is no concern of the ring's. The device promises counts that
    // never go back; should they, nothing is rendered until they have passed the highest
    // reported.
    highestTakenFrames = std::max(highestTakenFrames, waveDeviceTakenPosition(waveOut) / kWaveFrameBytes);
    renderAhead(highestTakenFrames);
    // The queries go by what is heard. It runs on with the clock until the next look only
    // while the device's own position moves (not before the device starts, nor while it
    // stalls), and never past what was taken and rendered.
    const uint64_t heard = waveDevicePosition(waveOut) / kWaveFrameBytes;
    const bool moving = heard > highestHeardFrames;
    highestHeardFrames = std::max(highestHeardFrames, heard);
    const uint64_t renderedEnd = nextDeviceChunk * static_cast<uint64_t>(chunkFrames) - 1;
    const uint64_t reach = moving ? std::min(highestTakenFrames, renderedEnd) : highestHeardFrames;
    publishDevicePosition(heardClock, static_cast<int64_t>(highestHeardFrames) * kWaveFrameBytes,
                          static_cast<int64_t>(reach) * kWaveFrameBytes, steadyNowNs());
    lookCount.store(lookCount.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    // Asleep until the device takes more (a nudge), or, from a device that reads the ring in
    // place, until it has finished the chunk it is in.
    return deviceNudges ? kLongestNudgedSleepNs
                        : std::min(nsUntilChunkEnd(highestTakenFrames, chunkFrames, sampleRate) + kWakeMarginNs,
                                   kLongestSleepNs);
}

}  // namespace

int32_t renderThreadMain(void* parameter) {
    (void)parameter;
    threadExited.store(0);
    raisePriorityAndPinCurrentThread();
    // A stop after the look at the flag has already woken the sleep: it returns at once.
    while (stopRequested.load() == 0) sleepUnlessWoken(renderSleep, lookAtDevice());
    threadExited.store(1);
    return 0;
}

void stopPlayback() {
    // The flag first, then the wake: the thread then sees the flag once its sleep ends.
    stopRequested.store(1);
    wakeSleep(renderSleep);
    joinThread(renderThread);
    watchDeviceTakes(waveOut, nullptr);
    deviceNudges = false;
    renderThread = nullptr;
    releasePlaybackBuffers();
}

void nudgeRenderThread() {
    if (renderThread != nullptr) nudgeSleep(renderSleep);
}

bool isRenderBusy() { return renderBusy.load() != 0; }

uint64_t renderThreadLooks() { return lookCount.load(std::memory_order_acquire); }

namespace {

uint64_t heardFrames() { return readDevicePosition(heardClock, steadyNowNs()) / kWaveFrameBytes; }

}  // namespace

uint64_t playingChunkNumber() {
    const uint64_t rendered = renderedChunks.load(std::memory_order_acquire);
    if (rendered == 0 || chunkFrames <= 0) return 0;
    const uint64_t heard = heardFrames();
    const uint64_t n = std::min(heard / static_cast<uint64_t>(chunkFrames), rendered - 1);
    // Never older than the marks kept.
    const auto kept = static_cast<uint64_t>(kMarkHistory - kChunkCount);
    return rendered > kept ? std::max(n, rendered - kept) : n;
}

uint64_t playingFrameNumber() {
    if (renderedChunks.load(std::memory_order_acquire) == 0) return 0;
    return heardFrames();
}

int32_t getPlayingOrder(int32_t enabled) {
    if (enabled == 0 || !marksValid.load()) return 0;
    return readChunkMark(playingChunkNumber()).orderPosition;
}

int32_t getPlayingRow(int32_t enabled) {
    if (enabled == 0 || !marksValid.load()) return 0;
    return readChunkMark(playingChunkNumber()).row;
}

int32_t getPlayingTime(int32_t enabled) {
    if (enabled == 0 || !marksValid.load()) return 0;
    return readChunkMark(playingChunkNumber()).elapsedMs;
}

int32_t getPlayingPeak(int32_t enabled) {
    if (enabled == 0 || !marksValid.load()) return 0;
    return chunkPeaks[markPlace(playingChunkNumber())].load(std::memory_order_relaxed);
}

}  // namespace gf
