/*
 * Builds a packed module image in one growing byte vector: the header with its order table, then
 * the patterns, then the instruments. An instrument's block is followed by its sample headers and
 * then by its sample chunks. Most records are appended as zeros and then filled in place through
 * the offsets of packed_layout.h, while a ModuleLayout collects where the blocks start. Values are
 * taken from the description without validation, so the caller keeps them within their fields;
 * explicit header sizes let it write unusual images too.
 */
#include "packer/module_writer.h"

#include <algorithm>

#include "packer/byte_writer.h"
#include "platform/codec.h"
#include "song/little_endian.h"
#include "song/packed_layout.h"

namespace gf::packer {

namespace {

namespace layout = packed;

// Goes by rows x channelCount, not by the number of cells given: missing cells are written as
// empty ones and surplus cells are ignored.
std::vector<uint8_t> packCells(const PatternDescription& pattern, int channelCount) {
    namespace cell = layout::cell;
    std::vector<uint8_t> out;
    const size_t count = static_cast<size_t>(pattern.rows) * static_cast<size_t>(channelCount);
    for (size_t i = 0; i < count; ++i) {
        const CellDescription c = i < pattern.cells.size() ? pattern.cells[i] : CellDescription{};
        if (pattern.rawCells) {
            // The raw form has no mask byte and stores zeros too, so a cell is always five bytes.
            out.insert(out.end(), {c.note, c.instrument, c.volume, c.effect, c.param});
            continue;
        }
        // The mask says which fields follow, and zero fields are left out: note 49 with instrument
        // 1 takes three bytes (mask, 49, 1), an empty cell just the mask. The pushes below must
        // keep this field order, since the mask gives only presence.
        uint8_t mask = cell::kMask;
        if (c.note) mask |= cell::kHasNote;
        if (c.instrument) mask |= cell::kHasInstrument;
        if (c.volume) mask |= cell::kHasVolume;
        if (c.effect) mask |= cell::kHasEffect;
        if (c.param) mask |= cell::kHasParam;
        out.push_back(mask);
        if (c.note) out.push_back(c.note);
        if (c.instrument) out.push_back(c.instrument);
        if (c.volume) out.push_back(c.volume);
        if (c.effect) out.push_back(c.effect);
        if (c.param) out.push_back(c.param);
    }
    return out;
}

void writePoints(uint8_t* p, const std::array<PointDescription, 12>& points) {
    namespace body = layout::body;
    // All twelve slots are written, whatever the point count says; `p` is this function's own
    // copy, so the caller's pointer stays put.
    for (const PointDescription& point : points) {
        writeU16(p + body::kPointTick, point.tick);
        writeU16(p + body::kPointValue, point.value);
        p += body::kPointBytes;
    }
}

// Sets fields in place, so `p` must point at a record already large enough for the whole body.
void writeInstrumentBody(uint8_t* p, const InstrumentDescription& inst) {
    namespace body = layout::body;
    std::copy(inst.keymap.begin(), inst.keymap.end(), p + body::kKeymap);
    writePoints(p + body::kVolumePoints, inst.volumePoints);
    writePoints(p + body::kPanningPoints, inst.panningPoints);
    p[body::kVolumePointCount] = inst.volumePointCount;
    p[body::kPanningPointCount] = inst.panningPointCount;
    p[body::kVolumeSustainPoint] = inst.volumeSustainPoint;
    p[body::kVolumeLoopStart] = inst.volumeLoopStart;
    p[body::kVolumeLoopEnd] = inst.volumeLoopEnd;
    p[body::kPanningSustainPoint] = inst.panningSustainPoint;
    p[body::kPanningLoopStart] = inst.panningLoopStart;
    p[body::kPanningLoopEnd] = inst.panningLoopEnd;
    p[body::kVolumeEnvelopeFlags] = inst.volumeEnvelopeFlags;
    p[body::kPanningEnvelopeFlags] = inst.panningEnvelopeFlags;
    p[body::kVibratoType] = inst.vibratoType;
    p[body::kVibratoSweep] = inst.vibratoSweep;
    p[body::kVibratoDepth] = inst.vibratoDepth;
    p[body::kVibratoRate] = inst.vibratoRate;
    writeU16(p + body::kFadeout, inst.fadeout);
}

void writeSampleHeader(uint8_t* p, const SampleDescription& s) {
    namespace header = layout::sample;
    // This length covers the chunk head plus the codec stream, whereas kSourceBytes in the chunk
    // head counts the stream alone. Zero means that no chunk follows for this sample.
    writeU32(p + header::kLength, s.hasChunk ? static_cast<uint32_t>(layout::chunk::kHeadBytes + s.source.size()) : 0);
    writeU32(p + header::kLoopStart, s.loopStart);
    writeU32(p + header::kLoopEnd, s.loopEnd);
    p[header::kVolume] = s.volume;
    // Signed values are stored as their two's complement byte: -1 becomes 255.
    p[header::kFinetune] = static_cast<uint8_t>(s.finetune);
    p[header::kType] = s.type;
    p[header::kPanning] = s.panning;
    p[header::kRelativeNote] = static_cast<uint8_t>(s.relativeNote);
}

void writeChunkHead(uint8_t* p, const SampleDescription& s) {
    namespace chunk = layout::chunk;
    writeU32(p + chunk::kDecodedBytes, s.decodedBytes);
    writeU32(p + chunk::kSourceBytes, static_cast<uint32_t>(s.source.size()));
    p[chunk::kCodecIndex] = s.codecIndex;
    p[chunk::kCrossfadePercent] = s.crossfadePercent;
    p[chunk::kGain] = s.gain;
}

}  // namespace

std::vector<uint8_t> writeModule(const PackedModuleDescription& module) {
    ModuleLayout layout;
    return writeModule(module, layout);
}

// `where` is cleared first, so a layout used for an earlier module does not keep its old offsets.
std::vector<uint8_t> writeModule(const PackedModuleDescription& module, ModuleLayout& where) {
    where = {};
    std::vector<uint8_t> out;
    {
        namespace header = layout::header;
        const size_t orderBytes = module.orders.size() + module.unplayedOrders.size();
        // The header first, made at its size: GCC's -Warray-bounds misreads the first growth of
        // an empty vector by resize at -O3.
        out.assign(header::kOrderTable, 0);
        const size_t at = 0;
        // This pointer holds only until the order inserts below, which may move the image. Later
        // blocks are kept as offsets, and out.data() is fetched anew after each growth, for the
        // same reason.
        uint8_t* h = out.data() + at;
        // A given headerSize changes just this field; the order table is still written whole. By
        // default 3 played and 2 unplayed orders give kOrderTable + 5.
        writeU32(h + header::kHeaderSize,
                 module.headerSize ? module.headerSize : static_cast<uint32_t>(header::kOrderTable + orderBytes));
        // Counts the played orders alone, though the unplayed ones follow in the same table. This
        // count and those of patterns and instruments are single bytes, so none may exceed 255.
        h[header::kSongLength] = static_cast<uint8_t>(module.orders.size());
        h[header::kRestartPosition] = module.restartPosition;
        h[header::kChannelCount] = module.channelCount;
        h[header::kPatternCount] = static_cast<uint8_t>(module.patterns.size());
        h[header::kInstrumentCount] = static_cast<uint8_t>(module.instruments.size());
        h[header::kInitialSpeed] = module.initialSpeed;
        h[header::kInitialBpm] = module.initialBpm;
        out.insert(out.end(), module.orders.begin(), module.orders.end());
        out.insert(out.end(), module.unplayedOrders.begin(), module.unplayedOrders.end());
    }

    for (const PatternDescription& pattern : module.patterns) {
        namespace head = layout::pattern;
        // An `empty` pattern gets packed size 0 and no bytes, unlike a pattern of empty cells,
        // which still has a mask byte for each cell.
        const std::vector<uint8_t> cells = pattern.empty ? std::vector<uint8_t>{} : packCells(pattern, module.channelCount);
        const size_t at = putRecord(out, head::kHeadBytes);
        where.patterns.push_back(at);
        writeU32(out.data() + at + head::kHeaderLength, pattern.headerLength);
        // Storing one less lets 256 rows fit a byte, as 255; 0 rows is not representable.
        out[at + head::kRowsMinusOne] = static_cast<uint8_t>(pattern.rows - 1);
        // The packed size has 16 bits. Even 256 rows of 32 channels with full masks fit: 8192
        // cells of 6 bytes are 49152.
        writeU16(out.data() + at + head::kPackedSize, static_cast<uint16_t>(cells.size()));
        out.insert(out.end(), cells.begin(), cells.end());
    }

    for (const InstrumentDescription& inst : module.instruments) {
        namespace head = layout::instrument;
        const bool hasSamples = !inst.samples.empty();
        // A given size wins; otherwise it depends on whether there are samples, as an instrument
        // without them needs only the short head.
        const uint32_t headerSize = inst.headerSize ? inst.headerSize : (hasSamples ? head::kFullHeaderSize : head::kHeadBytes);
        // The whole head is written when the header size leaves room for it (the sample headers
        // start at headerSize: it is padded or cut to that).
        const bool fullHead = hasSamples || inst.headerSize >= head::kFullHeaderSize;
        const size_t start = putRecord(out, fullHead ? head::kFullHeaderSize : head::kHeadBytes);
        where.instruments.push_back(start);
        where.sampleHeaders.emplace_back();
        where.chunks.emplace_back();
        writeU32(out.data() + start + head::kHeaderSize, headerSize);
        writeU16(out.data() + start + head::kSampleCount, static_cast<uint16_t>(inst.samples.size()));
        if (fullHead) {
            writeU32(out.data() + start + head::kSampleHeaderSize, head::kXmSampleHeaderSize);
            writeInstrumentBody(out.data() + start + head::kBody, inst);
        }
        // Comes after the fields are set, because a small headerSize cuts into the record just
        // written, while a large one adds zeros. Either way the next byte is at start +
        // headerSize, where the sample headers begin.
        out.resize(start + headerSize, 0);
        // All the sample headers come before the first chunk, hence two loops over the same
        // samples; their order must match, as a chunk carries no sample number.
        for (const SampleDescription& s : inst.samples) {
            const size_t at = putRecord(out, layout::sample::kBytes);
            where.sampleHeaders.back().push_back(at);
            writeSampleHeader(out.data() + at, s);
        }
        for (const SampleDescription& s : inst.samples) {
            // The 0 keeps the chunk list in step with the samples. It cannot be mistaken for a
            // real chunk, since the module header occupies offset 0.
            if (!s.hasChunk) {
                where.chunks.back().push_back(0);
                continue;
            }
            const size_t at = putRecord(out, layout::chunk::kHeadBytes);
            where.chunks.back().push_back(at);
            writeChunkHead(out.data() + at, s);
            out.insert(out.end(), s.source.begin(), s.source.end());
        }
    }
    return out;
}

// A-law holds one frame per byte and decodes to 16 bits, so 100 bytes give decodedBytes 200. The
// other fields keep their defaults: no loop, volume 64.
SampleDescription alawSample(const std::vector<uint8_t>& alawBytes) {
    SampleDescription s;
    s.source = alawBytes;
    s.decodedBytes = static_cast<uint32_t>(alawBytes.size() * 2);
    s.codecIndex = static_cast<uint8_t>(Codec::alaw);
    return s;
}

}  // namespace gf::packer
