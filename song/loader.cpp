#include "song/loader.h"

#include <bit>
#include <cstring>

#include "song/little_endian.h"
#include "song/memory.h"
#include "song/module_check.h"
#include "song/packed_cell.h"
#include "song/packed_layout.h"
#include "song/sample_decoder.h"
#include "song/sample_loop.h"

namespace gf {

namespace {

template <typename T>
T* allocArray(size_t count) {
    return static_cast<T*>(allocZeroed(sizeof(T) * count));
}

// allocZeroed gives null for no bytes at all, which is not running out.
template <typename T>
bool outOfMemory(const T* block, size_t count) {
    return block == nullptr && count != 0;
}

// The song's seven counts and tempo bytes and its order table lie as the header's bytes after
// headerSize do.
static_assert(offsetof(Song, restartPosition) - offsetof(Song, songLength) ==
              packed::header::kRestartPosition - packed::header::kSongLength);
static_assert(offsetof(Song, channelCount) - offsetof(Song, songLength) ==
              packed::header::kChannelCount - packed::header::kSongLength);
static_assert(offsetof(Song, patternCount) - offsetof(Song, songLength) ==
              packed::header::kPatternCount - packed::header::kSongLength);
static_assert(offsetof(Song, instrumentCount) - offsetof(Song, songLength) ==
              packed::header::kInstrumentCount - packed::header::kSongLength);
static_assert(offsetof(Song, initialSpeed) - offsetof(Song, songLength) ==
              packed::header::kInitialSpeed - packed::header::kSongLength);
static_assert(offsetof(Song, initialBpm) - offsetof(Song, songLength) ==
              packed::header::kInitialBpm - packed::header::kSongLength);
static_assert(offsetof(Song, orderTable) - offsetof(Song, songLength) ==
              packed::header::kOrderTable - packed::header::kSongLength);
static_assert(sizeof(Song::orderTable) == packed::header::kMaxOrders);

// Copies the header bytes after headerSize into a zero-filled song: the seven counts and tempo
// bytes, then the order table. Whatever the module does not carry stays 0.
void readModuleHeader(Song& song, const uint8_t* module) {
    namespace header = packed::header;
    const uint32_t headerSize = readU32(module + header::kHeaderSize);
    const uint32_t carried = headerSize < header::kSongLength ? 0 : headerSize - header::kSongLength;
    const uint32_t room = header::kMaxSize - header::kSongLength;
    std::memcpy(reinterpret_cast<uint8_t*>(&song) + offsetof(Song, songLength), module + header::kSongLength,
                carried < room ? carried : room);
}

// Decodes one packed cell at `p`; returns the position after it.
const uint8_t* readCell(PatternCell& cell, const uint8_t* p) {
    const packed::CellFields f = packed::decodeCell(p);
    cell = PatternCell{f.note, f.instrument, f.volume, f.effect, f.param};
    if (cell.instrument > packed::cell::kMaxInstrument) cell.instrument = 0;  // never addressed
    return p + packed::cellBytes(p[0]);
}

// Unpacks one pattern block at `p`; returns the position after it, or null when memory ran out.
const uint8_t* readPattern(PatternSlot& pattern, int channelCount, const uint8_t* p) {
    pattern.rowCount = p[packed::pattern::kRowsMinusOne] + 1;
    const uint16_t packedSize = readU16(p + packed::pattern::kPackedSize);
    const size_t cellCount = static_cast<size_t>(channelCount) * static_cast<size_t>(pattern.rowCount);
    pattern.cells = allocArray<PatternCell>(cellCount);
    if (outOfMemory(pattern.cells, cellCount)) return nullptr;
    p += packed::pattern::kHeadBytes;  // whatever the header length field says
    if (packedSize == 0 || cellCount == 0) return p;
    for (size_t i = 0; i < cellCount; ++i) p = readCell(pattern.cells[i], p);
    return p;
}

void readEnvelopePoints(EnvelopePoint* points, const uint8_t* p) {
    namespace body = packed::body;
    for (int i = 0; i < body::kEnvelopePoints; ++i, p += body::kPointBytes) {
        points[i].tick = readU16(p + body::kPointTick);
        points[i].value = readU16(p + body::kPointValue);
    }
}

// The Instrument record from keymap through fadeout is laid out as the module's body.
static_assert(offsetof(Instrument, volumePoints) - offsetof(Instrument, keymap) == packed::body::kVolumePoints);
static_assert(offsetof(Instrument, panningPoints) - offsetof(Instrument, keymap) == packed::body::kPanningPoints);
static_assert(offsetof(Instrument, volumePointCount) - offsetof(Instrument, keymap) == packed::body::kVolumePointCount);
static_assert(offsetof(Instrument, panningLoopEnd) - offsetof(Instrument, keymap) == packed::body::kPanningLoopEnd);
static_assert(offsetof(Instrument, vibratoRate) - offsetof(Instrument, keymap) == packed::body::kVibratoRate);
static_assert(offsetof(Instrument, fadeout) - offsetof(Instrument, keymap) == packed::body::kFadeout);

// The instrument body at `p`, field by field in its declared order. On a little-endian machine
// the record's bytes are the body's, so one copy does it.
void readInstrumentBody(Instrument& inst, const uint8_t* p) {
    namespace body = packed::body;
    static_assert(sizeof inst.keymap == body::kKeymapEntries);
    if constexpr (std::endian::native == std::endian::little) {
        static_assert(sizeof(EnvelopePoint) == body::kPointBytes);
        std::memcpy(reinterpret_cast<uint8_t*>(&inst) + offsetof(Instrument, keymap), p, body::kBytes);
        inst.fadeout = static_cast<uint16_t>(inst.fadeout * 2);
        if (inst.volumePointCount < 2) inst.volumeEnvelopeFlags = 0;
        if (inst.panningPointCount < 2) inst.panningEnvelopeFlags = 0;
        return;
    }
    std::memcpy(inst.keymap, p + body::kKeymap, sizeof inst.keymap);
    readEnvelopePoints(inst.volumePoints, p + body::kVolumePoints);
    readEnvelopePoints(inst.panningPoints, p + body::kPanningPoints);
    inst.volumePointCount = p[body::kVolumePointCount];
    inst.panningPointCount = p[body::kPanningPointCount];
    inst.volumeSustainPoint = p[body::kVolumeSustainPoint];
    inst.volumeLoopStart = p[body::kVolumeLoopStart];
    inst.volumeLoopEnd = p[body::kVolumeLoopEnd];
    inst.panningSustainPoint = p[body::kPanningSustainPoint];
    inst.panningLoopStart = p[body::kPanningLoopStart];
    inst.panningLoopEnd = p[body::kPanningLoopEnd];
    inst.volumeEnvelopeFlags = p[body::kVolumeEnvelopeFlags];
    inst.panningEnvelopeFlags = p[body::kPanningEnvelopeFlags];
    inst.vibratoType = p[body::kVibratoType];
    inst.vibratoSweep = p[body::kVibratoSweep];
    inst.vibratoDepth = p[body::kVibratoDepth];
    inst.vibratoRate = p[body::kVibratoRate];
    // The doubled value is kept in 16 bits, as the replayer subtracts it.
    inst.fadeout = static_cast<uint16_t>(readU16(p + body::kFadeout) * 2);
    if (inst.volumePointCount < 2) inst.volumeEnvelopeFlags = 0;
    if (inst.panningPointCount < 2) inst.panningEnvelopeFlags = 0;
}

// Reads one instrument block starting at `block`; returns the position after it, or null when
// memory ran out.
const uint8_t* readInstrument(Instrument& inst, const uint8_t* block) {
    namespace layout = packed::instrument;
    namespace header = packed::sample;
    namespace chunk = packed::chunk;
    const uint32_t headerSize = readU32(block + layout::kHeaderSize);
    const uint16_t sampleCount = readU16(block + layout::kSampleCount);
    if (sampleCount == 0) {
        for (const Sample*& slot : inst.samples) slot = &emptySample;
        return block + headerSize;
    }
    inst.sampleCount = sampleCount;
    readInstrumentBody(inst, block + layout::kBody);

    // All SampleHeaders of an instrument precede all its chunks: headers first, chunks second.
    const uint8_t* p = block + headerSize;
    static_assert(sizeof inst.samples / sizeof inst.samples[0] == layout::kMaxSamples);
    const uint32_t slots = sampleCount < layout::kMaxSamples ? sampleCount : layout::kMaxSamples;
    uint8_t typeBytes[layout::kMaxSamples] = {};
    for (uint32_t j = 0; j < slots; ++j, p += header::kBytes) {
        auto* sample = allocArray<Sample>(1);
        if (sample == nullptr) return nullptr;
        inst.samples[j] = sample;
        typeBytes[j] = p[header::kType];
        sample->length = readU32(p + header::kLength);  // the chunk's byte length for now
        sample->loopStart = readU32(p + header::kLoopStart);
        sample->loopLength = readU32(p + header::kLoopEnd);  // the loop end for now
        sample->volume = p[header::kVolume];
        sample->finetune = static_cast<int8_t>(p[header::kFinetune]);
        sample->loopType = p[header::kType];  // the whole type byte; kept as is when there is no chunk
        sample->panning = p[header::kPanning];
        sample->relativeNote = static_cast<int8_t>(p[header::kRelativeNote]);
    }
    for (uint32_t j = 0; j < slots; ++j) {
        auto* sample = const_cast<Sample*>(inst.samples[j]);  // owned, made just above
        if (sample->length == 0) continue;
        SampleDecodeRequest request{};
        request.source = p + chunk::kSource;
        request.decodedBytes = readU32(p + chunk::kDecodedBytes);
        request.sourceBytes = readU32(p + chunk::kSourceBytes);
        request.codec = static_cast<Codec>(p[chunk::kCodecIndex]);
        request.crossfadePercent = p[chunk::kCrossfadePercent];
        request.gain = p[chunk::kGain];
        request.loopBits = typeBytes[j] & header::kLoopBits;
        request.loopStart = sample->loopStart;
        request.loopEnd = sample->loopLength;
        const bool decoded = decodeSample(request);
        sample->data = request.output;  // released with the song, whole or not
        if (!decoded) return nullptr;
        p += sample->length;
        sample->length = request.decodedBytes / 2;
        sample->loopLength -= sample->loopStart;  // loop end to loop length
        normaliseSampleLoop(*sample, typeBytes[j]);
    }
    return p;
}

// Fills the song from the module; false when memory ran out part of the way.
bool readSong(Song& song, const uint8_t* module) {
    readModuleHeader(song, module);
    const uint8_t* p = module + readU32(module + packed::header::kHeaderSize);

    song.patterns = allocArray<PatternSlot>(song.patternCount);
    if (outOfMemory(song.patterns, song.patternCount)) return false;
    for (int i = 0; i < song.patternCount; ++i) {
        p = readPattern(song.patterns[i], song.channelCount, p);
        if (p == nullptr) return false;
    }

    song.instruments = allocArray<Instrument>(song.instrumentCount);
    if (outOfMemory(song.instruments, song.instrumentCount)) return false;
    for (int i = 0; i < song.instrumentCount; ++i) {
        p = readInstrument(song.instruments[i], p);
        if (p == nullptr) return false;
    }
    return true;
}

}  // namespace

Song* loadSong(const uint8_t* module) {
    auto* song = allocArray<Song>(1);
    if (song == nullptr) return nullptr;
    // A song with a part missing is never handed out.
    if (!readSong(*song, module)) {
        freeSong(song);
        return nullptr;
    }
    return song;
}

void freeSong(Song* song) {
    if (song == nullptr) return;
    if (song->instruments != nullptr) {
        for (int i = 0; i < song->instrumentCount; ++i) {
            Instrument& inst = song->instruments[i];
            // Slots of a sample-less instrument point at emptySample and are never released.
            for (uint32_t j = 0; j < inst.sampleCount && j < packed::instrument::kMaxSamples; ++j) {
                auto* sample = const_cast<Sample*>(inst.samples[j]);
                if (sample == nullptr) continue;
                freeSampleFrames(sample->data);
                freeBlock(sample);
            }
        }
        freeBlock(song->instruments);
    }
    if (song->patterns != nullptr) {
        for (int i = 0; i < song->patternCount; ++i) freeBlock(song->patterns[i].cells);
        freeBlock(song->patterns);
    }
    freeBlock(song);
}

LoadResult loadSongChecked(const uint8_t* bytes, size_t size) {
    LoadResult result;
    result.error = checkModule(bytes, size);
    if (result.error.empty()) {
        result.song = loadSong(bytes);
        if (result.song == nullptr) result.error = "out of memory while loading the module";
    }
    return result;
}

}  // namespace gf
