/*
 * Walks a packed module image front to back, module header first, then pattern blocks, then
 * instrument blocks, and fills a description with what it finds. A single offset is threaded
 * through the walk: each block reader starts where the one before ended and moves it on, so the
 * order of the calls is the order of the image. The channel count from the header decides how many
 * cells a pattern has, so no pattern can be read before the header. A structural fault is thrown
 * as a ReadStop from wherever it is met and turned into an error text at the top, with everything
 * read until then kept.
 */
#include "tools/pack/packed_reader.h"

#include <array>

#include "packer/byte_reader.h"
#include "song/packed_cell.h"
#include "song/packed_layout.h"

namespace gf::tools {

namespace {

namespace layout = packed;

// What the module header says of the stretches after it.
struct HeaderCounts {
    // Needed only to split the order table: once readHeader returns, `orders` holds exactly this
    // many entries.
    uint8_t songLength;
    uint8_t patternCount;
    uint8_t instrumentCount;
};

// Writes straight into `m`, so a stop partway leaves the fields already read in the caller's
// result.
HeaderCounts readHeader(const packer::ByteReader& in, packer::PackedModuleDescription& m) {
    namespace header = layout::header;
    m.headerSize = in.u32(header::kHeaderSize, "headerSize");
    // Both bounds are checked before the size is used: the order table's length below is an
    // unsigned subtraction from it, which would wrap for a size smaller than the table's offset.
    if (m.headerSize < header::kMinSize || m.headerSize > header::kMaxSize) {
        throw packer::ReadStop{"headerSize at offset 0: " + std::to_string(m.headerSize) + ", allowed " +
                       std::to_string(header::kMinSize) + " to " + std::to_string(header::kMaxSize)};
    }
    in.need(0, m.headerSize, "module header");
    HeaderCounts counts{};
    counts.songLength = in.u8(header::kSongLength, "songLength");
    m.restartPosition = in.u8(header::kRestartPosition, "restartPosition");
    m.channelCount = in.u8(header::kChannelCount, "channelCount");
    counts.patternCount = in.u8(header::kPatternCount, "patternCount");
    counts.instrumentCount = in.u8(header::kInstrumentCount, "instrumentCount");
    m.initialSpeed = in.u8(header::kInitialSpeed, "initialSpeed");
    m.initialBpm = in.u8(header::kInitialBpm, "initialBpm");
    // The table fills the rest of the header, whatever the song length says. With 10 entries and a
    // song length of 4, the first 4 go to `orders` and 6 to `unplayedOrders`; with a song length
    // of 12, all 10 go to `orders` and two zeros follow.
    for (uint32_t i = 0; i < m.headerSize - header::kOrderTable; ++i) {
        (i < counts.songLength ? m.orders : m.unplayedOrders).push_back(in.u8(header::kOrderTable + i, "orderTable"));
    }
    // Played positions the table does not cover read as pattern 0.
    while (m.orders.size() < counts.songLength) m.orders.push_back(0);
    return counts;
}

// One packed cell at `pos`, which it advances; `raw` is cleared by a cell in mask form.
packer::CellDescription readCell(const packer::ByteReader& in, uint64_t& pos, bool& raw, const std::string& what) {
    // The first byte alone tells how long the cell is, so it is read before the rest is asked for.
    const uint8_t first = in.u8(pos, what);
    if (first & layout::cell::kMask) raw = false;
    const size_t length = layout::cellBytes(first);
    // decodeCell gets a bare pointer and no length, so the whole cell must be known to lie in the
    // image first.
    in.need(pos, length, what);
    const layout::CellFields f = layout::decodeCell(in.at(pos));
    pos += length;
    return packer::CellDescription{f.note, f.instrument, f.volume, f.effect, f.param};
}

// One pattern block at `pos`, which it advances past the block; its stored packed size goes to
// `packedSizes` as soon as it is read.
packer::PatternDescription readPattern(const packer::ByteReader& in, uint64_t& pos, int channelCount, const std::string& what,
                        std::vector<uint32_t>& packedSizes) {
    namespace head = layout::pattern;
    packer::PatternDescription pattern;
    pattern.headerLength = in.u32(pos + head::kHeaderLength, what + " header length");
    // Stored as one less than the count: a byte of 63 means 64 rows, and 0 means one row.
    pattern.rows = in.u8(pos + head::kRowsMinusOne, what + " rows") + 1;
    const uint16_t packedSize = in.u16(pos + head::kPackedSize, what + " packed size");
    packedSizes.push_back(packedSize);
    pos += head::kHeadBytes;
    pattern.empty = packedSize == 0;
    // An empty pattern is its head alone: the row count is kept, `cells` stays empty and `pos`
    // already stands at the next block.
    if (pattern.empty) return pattern;
    const size_t count = static_cast<size_t>(pattern.rows) * static_cast<size_t>(channelCount);
    pattern.cells.resize(count);
    // Starts true and is cleared by the first cell in mask form, so it ends true only when every
    // cell is raw. A pattern with no channels has no cells and does not count as raw.
    bool raw = count > 0;
    for (size_t c = 0; c < count; ++c) pattern.cells[c] = readCell(in, pos, raw, what + " cell " + std::to_string(c));
    pattern.rawCells = raw;
    return pattern;
}

void readPoints(const packer::ByteReader& in, uint64_t at, std::array<packer::PointDescription, 12>& points, const std::string& what) {
    namespace body = layout::body;
    // All 12 slots are read, also those past the envelope's point count, so the description keeps
    // what the image stores there.
    for (packer::PointDescription& point : points) {
        point.tick = in.u16(at + body::kPointTick, what);
        point.value = in.u16(at + body::kPointValue, what);
        at += body::kPointBytes;
    }
}

// The instrument body starting at `at`, field by field.
void readBody(const packer::ByteReader& in, uint64_t at, packer::InstrumentDescription& inst, const std::string& what) {
    namespace body = layout::body;
    in.need(at, body::kBytes, what + " body");
    for (int k = 0; k < body::kKeymapEntries; ++k) inst.keymap[k] = in.u8(at + body::kKeymap + k, what + " keymap");
    readPoints(in, at + body::kVolumePoints, inst.volumePoints, what + " volume points");
    readPoints(in, at + body::kPanningPoints, inst.panningPoints, what + " panning points");
    const auto byte = [&](size_t offset) { return in.u8(at + offset, what + " body"); };
    inst.volumePointCount = byte(body::kVolumePointCount);
    inst.panningPointCount = byte(body::kPanningPointCount);
    inst.volumeSustainPoint = byte(body::kVolumeSustainPoint);
    inst.volumeLoopStart = byte(body::kVolumeLoopStart);
    inst.volumeLoopEnd = byte(body::kVolumeLoopEnd);
    inst.panningSustainPoint = byte(body::kPanningSustainPoint);
    inst.panningLoopStart = byte(body::kPanningLoopStart);
    inst.panningLoopEnd = byte(body::kPanningLoopEnd);
    inst.volumeEnvelopeFlags = byte(body::kVolumeEnvelopeFlags);
    inst.panningEnvelopeFlags = byte(body::kPanningEnvelopeFlags);
    inst.vibratoType = byte(body::kVibratoType);
    inst.vibratoSweep = byte(body::kVibratoSweep);
    inst.vibratoDepth = byte(body::kVibratoDepth);
    inst.vibratoRate = byte(body::kVibratoRate);
    inst.fadeout = in.u16(at + body::kFadeout, what + " fadeout");
}

// One SampleHeader at `at`; returns the sample and its chunk length.
packer::SampleDescription readSampleHeader(const packer::ByteReader& in, uint64_t at, const std::string& what, uint32_t& length) {
    namespace header = layout::sample;
    packer::SampleDescription sample;
    length = in.u32(at + header::kLength, what + " length");
    sample.hasChunk = length != 0;
    sample.loopStart = in.u32(at + header::kLoopStart, what + " loopStart");
    sample.loopEnd = in.u32(at + header::kLoopEnd, what + " loopEnd");
    sample.volume = in.u8(at + header::kVolume, what + " volume");
    // The byte is reinterpreted as signed: 240 becomes -16. The relative note below is read the
    // same way.
    sample.finetune = static_cast<int8_t>(in.u8(at + header::kFinetune, what + " finetune"));
    sample.type = in.u8(at + header::kType, what + " type");
    sample.panning = in.u8(at + header::kPanning, what + " panning");
    sample.relativeNote = static_cast<int8_t>(in.u8(at + header::kRelativeNote, what + " relativeNote"));
    return sample;
}

// One SampleChunk at `at` into `sample`.
void readChunk(const packer::ByteReader& in, uint64_t at, packer::SampleDescription& sample, const std::string& what) {
    namespace chunk = layout::chunk;
    sample.decodedBytes = in.u32(at + chunk::kDecodedBytes, what + " decodedBytes");
    const uint32_t sourceBytes = in.u32(at + chunk::kSourceBytes, what + " sourceBytes");
    sample.codecIndex = in.u8(at + chunk::kCodecIndex, what + " codecIndex");
    sample.crossfadePercent = in.u8(at + chunk::kCrossfadePercent, what + " crossfadePercent");
    sample.gain = in.u8(at + chunk::kGain, what + " gain");
    // The size comes from the image itself, so the data must be known to fit before the pointer
    // range is copied.
    in.need(at + chunk::kSource, sourceBytes, what + " data");
    const uint8_t* source = in.at(at + chunk::kSource);
    sample.source.assign(source, source + sourceBytes);
}

// One instrument block at `pos`, which it advances past the block's last chunk.
packer::InstrumentDescription readInstrument(const packer::ByteReader& in, uint64_t& pos, const std::string& what,
                              std::vector<uint32_t>& lengths) {
    namespace head = layout::instrument;
    packer::InstrumentDescription inst;
    // Field offsets count from the block's start, while `pos` moves only once the block's end is
    // known.
    const uint64_t start = pos;
    inst.headerSize = in.u32(start + head::kHeaderSize, what + " headerSize");
    const uint16_t sampleCount = in.u16(start + head::kSampleCount, what + " sampleCount");
    // Without samples the block is just its header, as long as it says it is; no body is read and
    // those fields keep their defaults.
    if (sampleCount == 0) {
        in.need(start, inst.headerSize, what + " header");
        pos = start + inst.headerSize;
        return inst;
    }
    if (sampleCount > head::kMaxSamples) {
        throw packer::ReadStop{what + " sampleCount at offset " + std::to_string(start + head::kSampleCount) + ": " +
                       std::to_string(sampleCount) + ", at most " + std::to_string(head::kMaxSamples)};
    }
    in.need(start, head::kBody + layout::body::kBytes, what + " body");
    readBody(in, start + head::kBody, inst, what);

    // All SampleHeaders first, then the chunks of those with a length.
    uint64_t at = start + inst.headerSize;
    // Sample headers begin at the stored header size, not right after the body's last field. When
    // the loop ends, `at` stands at the first chunk.
    for (int s = 0; s < sampleCount; ++s, at += layout::sample::kBytes) {
        uint32_t length = 0;
        inst.samples.push_back(readSampleHeader(in, at, what + " sample " + std::to_string(s), length));
        lengths.push_back(length);
    }
    for (int s = 0; s < sampleCount; ++s) {
        // A sample of length 0 takes no room among the chunks. With lengths 0 and 100, the second
        // sample's chunk directly follows the headers and the block ends 100 bytes later.
        if (lengths[s] == 0) continue;
        readChunk(in, at, inst.samples[s], what + " sample " + std::to_string(s) + " chunk");
        // The step is the length from the sample header; the source size inside the chunk only
        // says how much data to copy.
        at += lengths[s];
    }
    pos = at;
    return inst;
}

}  // namespace

// A ReadStop does not leave this function: the caller gets the partial module and looks at
// `error`.
PackedReadResult readPackedModule(const uint8_t* bytes, size_t size) {
    PackedReadResult r;
    packer::PackedModuleDescription& m = r.module;
    const packer::ByteReader in(bytes, size, "module");
    try {
        const HeaderCounts counts = readHeader(in, m);
        // Set only after the order table is read too; on an earlier stop the declared counts stay
        // 0.
        r.headerRead = true;
        r.declaredPatterns = counts.patternCount;
        r.declaredInstruments = counts.instrumentCount;

        uint64_t pos = m.headerSize;
        for (int p = 0; p < counts.patternCount; ++p) {
            const std::string what = "pattern " + std::to_string(p);
            // A pattern that stops midway is not added, though its packed size may be, so
            // `patternPackedSizes` can be one longer than `patterns`.
            m.patterns.push_back(readPattern(in, pos, m.channelCount, what, r.patternPackedSizes));
        }
        for (int i = 0; i < counts.instrumentCount; ++i) {
            // Instruments are named from 1 in messages, patterns from 0.
            const std::string what = "instrument " + std::to_string(i + 1);
            // Each instrument needs a fresh, empty list, since readInstrument indexes it by sample
            // from 0. Adding it before the call also keeps the lengths read from an instrument
            // that then stops.
            r.sampleLengths.emplace_back();
            m.instruments.push_back(readInstrument(in, pos, what, r.sampleLengths.back()));
        }
    } catch (const packer::ReadStop& stop) {
        r.error = stop.message;
    }
    return r;
}

}  // namespace gf::tools
