#include "song/loader.h"

#include <cstring>

#include "song/little_endian.h"
#include "song/memory.h"
#include "song/module_check.h"
#include "song/sample_decoder.h"
#include "song/sample_loop.h"

namespace gf {

namespace {

template <typename T>
T* allocArray(size_t count) {
    return static_cast<T*>(allocZeroed(sizeof(T) * count));
}

// Copies the header bytes after headerSize: the seven counts and tempo bytes, then the order
// table. Whatever the module does not carry stays 0.
void readModuleHeader(Song& song, const uint8_t* module) {
    const uint32_t headerSize = readU32(module);
    uint8_t header[7 + 256] = {};
    const uint32_t carried = headerSize < 4 ? 0 : headerSize - 4;
    std::memcpy(header, module + 4, carried < sizeof header ? carried : sizeof header);
    song.songLength = header[0];
    song.restartPosition = header[1];
    song.channelCount = header[2];
    song.patternCount = header[3];
    song.instrumentCount = header[4];
    song.initialSpeed = header[5];
    song.initialBpm = header[6];
    std::memcpy(song.orderTable, header + 7, sizeof song.orderTable);
}

// Unpacks one pattern block at `p`; returns the position after it.
const uint8_t* readPattern(PatternSlot& pattern, int channelCount, const uint8_t* p) {
    pattern.rowCount = p[4] + 1;
    const uint16_t packedSize = readU16(p + 5);
    const size_t cellCount = static_cast<size_t>(channelCount) * static_cast<size_t>(pattern.rowCount);
    pattern.cells = allocArray<PatternCell>(cellCount);
    p += 7;  // whatever the header length field says
    if (packedSize == 0 || pattern.cells == nullptr) return p;
    for (size_t i = 0; i < cellCount; ++i) {
        PatternCell& cell = pattern.cells[i];
        const uint8_t first = *p++;
        if (first & 0x80) {
            if (first & 1) cell.note = *p++;
            if (first & 2) cell.instrument = *p++;
            if (first & 4) cell.volume = *p++;
            if (first & 8) cell.effect = *p++;
            if (first & 16) cell.param = *p++;
        } else {
            cell.note = first;
            cell.instrument = p[0];
            cell.volume = p[1];
            cell.effect = p[2];
            cell.param = p[3];
            p += 4;
        }
        if (cell.instrument > 128) cell.instrument = 0;  // instruments past 128 are never addressed
    }
    return p;
}

void readEnvelopePoints(EnvelopePoint* points, const uint8_t* p) {
    for (int i = 0; i < 12; ++i) {
        points[i].tick = readU16(p + 4 * i);
        points[i].value = readU16(p + 4 * i + 2);
    }
}

// The 208-byte instrument body at `p`, field by field in its declared order.
void readInstrumentBody(Instrument& inst, const uint8_t* p) {
    std::memcpy(inst.keymap, p, 96);
    readEnvelopePoints(inst.volumePoints, p + 96);
    readEnvelopePoints(inst.panningPoints, p + 144);
    inst.volumePointCount = p[192];
    inst.panningPointCount = p[193];
    inst.volumeSustainPoint = p[194];
    inst.volumeLoopStart = p[195];
    inst.volumeLoopEnd = p[196];
    inst.panningSustainPoint = p[197];
    inst.panningLoopStart = p[198];
    inst.panningLoopEnd = p[199];
    inst.volumeEnvelopeFlags = p[200];
    inst.panningEnvelopeFlags = p[201];
    inst.vibratoType = p[202];
    inst.vibratoSweep = p[203];
    inst.vibratoDepth = p[204];
    inst.vibratoRate = p[205];
    // The doubled value is kept in 16 bits, as the replayer subtracts it.
    inst.fadeout = static_cast<uint16_t>(readU16(p + 206) * 2);
    if (inst.volumePointCount < 2) inst.volumeEnvelopeFlags = 0;
    if (inst.panningPointCount < 2) inst.panningEnvelopeFlags = 0;
}

// Reads one instrument block starting at `block`; returns the position after it.
const uint8_t* readInstrument(Instrument& inst, const uint8_t* block) {
    const uint32_t headerSize = readU32(block);
    const uint16_t sampleCount = readU16(block + 4);
    if (sampleCount == 0) {
        for (const Sample*& slot : inst.samples) slot = &emptySample;
        return block + headerSize;
    }
    inst.sampleCount = sampleCount;
    readInstrumentBody(inst, block + 10);

    // All SampleHeaders of an instrument precede all its chunks: headers first, chunks second.
    const uint8_t* p = block + headerSize;
    uint8_t typeBytes[16] = {};
    for (uint32_t j = 0; j < sampleCount && j < 16; ++j, p += 17) {
        auto* sample = allocArray<Sample>(1);
        inst.samples[j] = sample;
        typeBytes[j] = p[14];
        if (sample == nullptr) continue;
        sample->length = readU32(p);  // the chunk's byte length for now
        sample->loopStart = readU32(p + 4);
        sample->loopLength = readU32(p + 8);  // the loop end for now
        sample->volume = p[12];
        sample->finetune = static_cast<int8_t>(p[13]);
        sample->loopType = p[14];  // the whole type byte; kept as is when there is no chunk
        sample->panning = p[15];
        sample->relativeNote = static_cast<int8_t>(p[16]);
    }
    for (uint32_t j = 0; j < sampleCount && j < 16; ++j) {
        auto* sample = const_cast<Sample*>(inst.samples[j]);  // owned, made just above
        if (sample == nullptr || sample->length == 0) continue;
        SampleDecodeRequest request{};
        request.source = p + 11;
        request.decodedBytes = readU32(p);
        request.sourceBytes = readU32(p + 4);
        request.codec = static_cast<Codec>(p[8]);
        request.crossfadePercent = p[9];
        request.gain = p[10];
        request.loopBits = typeBytes[j] & 3;
        request.loopStart = sample->loopStart;
        request.loopEnd = sample->loopLength;
        decodeSample(request);
        sample->data = request.output;
        p += sample->length;
        sample->length = request.decodedBytes / 2;
        sample->loopLength -= sample->loopStart;  // loop end to loop length
        normaliseSampleLoop(*sample, typeBytes[j]);
    }
    return p;
}

}  // namespace

Song* loadSong(const uint8_t* module) {
    auto* song = allocArray<Song>(1);
    if (song == nullptr) return nullptr;
    readModuleHeader(*song, module);

    const uint8_t* p = module + readU32(module);
    song->patterns = allocArray<PatternSlot>(song->patternCount);
    for (int i = 0; i < song->patternCount && song->patterns != nullptr; ++i)
        p = readPattern(song->patterns[i], song->channelCount, p);

    song->instruments = allocArray<Instrument>(song->instrumentCount);
    for (int i = 0; i < song->instrumentCount && song->instruments != nullptr; ++i)
        p = readInstrument(song->instruments[i], p);
    return song;
}

void freeSong(Song* song) {
    if (song == nullptr) return;
    if (song->instruments != nullptr) {
        for (int i = 0; i < song->instrumentCount; ++i) {
            Instrument& inst = song->instruments[i];
            // Slots of a sample-less instrument point at emptySample and are never released.
            for (uint32_t j = 0; j < inst.sampleCount && j < 16; ++j) {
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
