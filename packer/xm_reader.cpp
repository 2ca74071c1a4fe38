/*
 * Parses the bytes of an XM file into an XmModule. readXm carries one position through the file:
 * readHeader sets it, and each readPattern and readInstrument moves it to the start of the next
 * block, so the blocks must be read in file order. Positions follow the sizes the file declares,
 * not the sizes of the known fields, so longer headers are skipped correctly. A problem found on
 * the way throws ReadStop, which readXm turns into an error and an empty module.
 */
#include "packer/xm_reader.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "packer/byte_reader.h"

namespace gf::packer {

namespace {

[[noreturn]] void fail(std::string message) { throw ReadStop{std::move(message)}; }

std::string where(const std::string& what, uint64_t offset) {
    return what + " at offset " + std::to_string(offset);
}

constexpr char kIdText[] = "Extended Module: ";
constexpr uint64_t kIdLength = 17;
constexpr uint64_t kHeaderSizeOffset = 60;  // the header size counts from here
constexpr uint32_t kInstrumentFieldsEnd = 243;  // instrument header through its reserved word
// The last field read from a sample header is the name, 22 bytes from offset 18, which ends at 40.
constexpr uint32_t kSampleHeaderBytes = 40;

void readHeader(const ByteReader& in, XmModule& m, uint64_t& next) {
    in.need(0, kIdLength, "ID text");
    if (std::string(reinterpret_cast<const char*>(in.at(0)), kIdLength) != kIdText) {
        fail("ID text at offset 0: not \"Extended Module: \" (not an XM file)");
    }
    m.name = in.text(17, 20, "module name");
    m.tracker = in.text(38, 20, "tracker name");
    m.version = in.u16(58, "version");
    if (m.version != 0x0104) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%04X", m.version);
        fail("version at offset 58: 0x" + std::string(hex) + "; only version 0x0104 is read");
    }
    const uint32_t headerSize = in.u32(kHeaderSizeOffset, "header size");
    // The size counts its own 4 bytes and the eight 16-bit fields after it: 4 + 16 = 20.
    if (headerSize < 20) {
        fail("header size at offset 60: " + std::to_string(headerSize) +
             ", at least 20 (through the default BPM)");
    }
    in.need(kHeaderSizeOffset, headerSize, "module header");
    m.songLength = in.u16(64, "song length");
    m.restartPosition = in.u16(66, "restart position");
    m.channelCount = in.u16(68, "channel count");
    const uint16_t patternCount = in.u16(70, "pattern count");
    const uint16_t instrumentCount = in.u16(72, "instrument count");
    m.flags = in.u16(74, "flags");
    m.speed = in.u16(76, "default tempo");
    m.bpm = in.u16(78, "default BPM");
    // The order table is whatever the header holds after its first 20 bytes: a size of 276 gives
    // 256 orders, a size of 30 gives 10. This also keeps the copy below inside the range already
    // checked.
    const uint32_t orderCount = std::min<uint32_t>(256, headerSize - 20);
    if (m.songLength > orderCount) {
        fail("song length at offset 64: " + std::to_string(m.songLength) + ", but the order table holds " +
             std::to_string(orderCount) + " entries");
    }
    // Both counts are limited before the vectors are sized by them. 256 patterns can be read here,
    // although the packer refuses more than 255.
    if (patternCount > 256) {
        fail("pattern count at offset 70: " + std::to_string(patternCount) + ", XM allows at most 256");
    }
    if (instrumentCount > 128) {
        fail("instrument count at offset 72: " + std::to_string(instrumentCount) + ", XM allows at most 128");
    }
    m.orders.assign(in.at(80), in.at(80) + orderCount);
    m.patterns.resize(patternCount);
    m.instruments.resize(instrumentCount);
    next = kHeaderSizeOffset + headerSize;
}

void readPattern(const ByteReader& in, int channels, int index, XmPattern& p, uint64_t& pos) {
    const std::string name = "pattern " + std::to_string(index);
    const uint32_t headerLength = in.u32(pos, name + " header length");
    // The fixed fields take 9 bytes: 4 for the length, 1 for the packing type, 2 for the rows and
    // 2 for the packed size.
    if (headerLength < 9) {
        fail(where(name + " header length", pos) + ": " + std::to_string(headerLength) + ", at least 9");
    }
    const uint8_t packing = in.u8(pos + 4, name + " packing type");
    if (packing != 0) {
        fail(where(name + " packing type", pos + 4) + ": " + std::to_string(packing) + ", only 0 is defined");
    }
    p.rows = in.u16(pos + 5, name + " row count");
    const uint16_t packedSize = in.u16(pos + 7, name + " packed size");
    const uint64_t data = pos + headerLength;
    in.need(data, packedSize, name + " data");
    // The position moves on before any cell is decoded, so the early return and any bytes left
    // after the last cell both leave it at the next block.
    pos = data + packedSize;
    if (packedSize == 0) return;  // every cell empty

    // Multiplied in 64 bits. A module with 0 channels is not refused in this file: its count is 0
    // and no cell is read, and convertHeader refuses it later.
    const uint64_t count = static_cast<uint64_t>(p.rows) * static_cast<uint64_t>(channels);
    const uint64_t end = data + packedSize;
    uint64_t at = data;
    auto ranOut = [&](uint64_t cell) {
        fail(where(name + " data", data) + ": its " + std::to_string(packedSize) + " bytes end inside cell " +
             std::to_string(cell) + " of " + std::to_string(count) + " (row " +
             std::to_string(channels ? cell / channels : 0) + ", channel " +
             std::to_string(channels ? cell % channels : 0) + ")");
    };
    // Every cell takes at least one byte: the data bounds what is allocated.
    p.cells.reserve(std::min<uint64_t>(count, packedSize));
    for (uint64_t cell = 0; cell < count; ++cell) {
        if (at >= end) ranOut(cell);
        const uint8_t first = *in.at(at++);
        uint8_t fields[5] = {};
        // With the top bit set, the low five bits tell which fields follow. The bytes 0x83 0x31
        // 0x01 set fields 0 and 1 to 0x31 and 0x01 and leave the rest 0; 0x80 alone is an empty
        // cell.
        if (first & 0x80) {
            for (int bit = 0; bit < 5; ++bit) {
                if (!(first & (1 << bit))) continue;
                if (at >= end) ranOut(cell);
                fields[bit] = *in.at(at++);
            }
        } else {
            // Without the top bit, the byte is itself field 0 and the other four must follow, so
            // the cell takes 5 bytes.
            if (end - at < 4) ranOut(cell);
            fields[0] = first;
            for (int i = 1; i < 5; ++i) fields[i] = *in.at(at++);
        }
        p.cells.push_back(CellDescription{fields[0], fields[1], fields[2], fields[3], fields[4]});
    }
    // Bytes left over after the last cell carry nothing.
}

// Reads all 12 stored points, whatever the point count says. The count and the indexes are taken
// unchecked; convertEnvelope judges them.
void readEnvelope(const ByteReader& in, uint64_t pointsAt, uint64_t countAt, uint64_t sustainAt,
                  uint64_t loopAt, uint64_t flagsAt, const std::string& name, XmEnvelope& e) {
    for (int i = 0; i < 12; ++i) {
        e.points[i].tick = in.u16(pointsAt + 4 * i, name + " points");
        e.points[i].value = in.u16(pointsAt + 4 * i + 2, name + " points");
    }
    e.pointCount = in.u8(countAt, name + " point count");
    e.sustainPoint = in.u8(sustainAt, name + " sustain point");
    e.loopStart = in.u8(loopAt, name + " loop start");
    e.loopEnd = in.u8(loopAt + 1, name + " loop end");
    e.flags = in.u8(flagsAt, name + " flags");
}

// The caller must have checked that length bytes are there, as the frames are sized and read from
// it directly. Samples are stored as differences, so each frame is a running sum that starts at 0.
void readSampleData(const ByteReader& in, uint64_t at, uint32_t length, XmSample& s) {
    if (s.sixteenBit) {
        s.frames.resize(length / 2);  // an odd last byte is not a frame
        int16_t old = 0;
        for (size_t i = 0; i < s.frames.size(); ++i) {
            const uint8_t* p = in.at(at + 2 * i);
            // The low byte comes first. The sum is cut back to 16 bits, so it wraps: 32767 plus 1
            // becomes -32768.
            old = static_cast<int16_t>(old + static_cast<int16_t>(p[0] | p[1] << 8));
            s.frames[i] = old;
        }
    } else {
        s.frames.resize(length);
        int8_t old = 0;
        for (size_t i = 0; i < length; ++i) {
            // The sum wraps at 8 bits before it is scaled: 100 plus 100 becomes -56. Scaling first
            // would lose that wrap.
            old = static_cast<int8_t>(old + static_cast<int8_t>(*in.at(at + i)));
            s.frames[i] = static_cast<int16_t>(old * 256);
        }
    }
}

// An instrument is its header, then all its sample headers, then the data of all its samples in
// the same order.
void readInstrument(const ByteReader& in, int index, XmInstrument& inst, uint64_t& pos) {
    const std::string name = "instrument " + std::to_string(index + 1);
    const uint32_t size = in.u32(pos, name + " header size");
    inst.name = in.text(pos + 4, 22, name + " name");
    const uint16_t sampleCount = in.u16(pos + 27, name + " sample count");
    if (size < 29) {
        fail(where(name + " header size", pos) + ": " + std::to_string(size) + ", at least 29");
    }
    // Such an instrument may have a short header, so none of the later fields are read. They keep
    // their defaults, and the position skips the declared size.
    if (sampleCount == 0) {
        in.need(pos, size, name + " header");
        pos += size;
        return;
    }
    // The fade-out at offsets 239 and 240 is the last field read, so 241 bytes are enough and the
    // reserved word may be absent.
    if (size < kInstrumentFieldsEnd - 2) {
        fail(where(name + " header size", pos) + ": " + std::to_string(size) + ", but an instrument with " +
             std::to_string(sampleCount) + " samples needs at least " + std::to_string(kInstrumentFieldsEnd - 2));
    }
    in.need(pos, size, name + " header");
    const uint32_t sampleHeaderSize = in.u32(pos + 29, name + " sample header size");
    if (sampleHeaderSize < kSampleHeaderBytes) {
        fail(where(name + " sample header size", pos + 29) + ": " + std::to_string(sampleHeaderSize) +
             ", at least 40");
    }
    for (int i = 0; i < 96; ++i) inst.keymap[i] = in.u8(pos + 33 + i, name + " keymap");
    // The fields of the two envelopes are interleaved: the points fill 48 bytes each from 129 and
    // 177, the counts stand at 225 and 226, the sustain points at 227 and 230, the loops from 228
    // and 231, and the flags at 233 and 234.
    readEnvelope(in, pos + 129, pos + 225, pos + 227, pos + 228, pos + 233, name + " volume envelope", inst.volume);
    readEnvelope(in, pos + 177, pos + 226, pos + 230, pos + 231, pos + 234, name + " panning envelope",
                 inst.panning);
    inst.vibratoType = in.u8(pos + 235, name + " vibrato type");
    inst.vibratoSweep = in.u8(pos + 236, name + " vibrato sweep");
    inst.vibratoDepth = in.u8(pos + 237, name + " vibrato depth");
    inst.vibratoRate = in.u8(pos + 238, name + " vibrato rate");
    inst.fadeout = in.u16(pos + 239, name + " fade-out");

    const uint64_t headers = pos + size;
    in.need(headers, uint64_t{sampleCount} * sampleHeaderSize, name + " sample headers");
    inst.samples.resize(sampleCount);
    // The data comes after the last sample header, so the lengths are kept until every header is
    // read. They stay in bytes.
    std::vector<uint32_t> lengths(sampleCount);
    for (uint16_t i = 0; i < sampleCount; ++i) {
        const uint64_t h = headers + uint64_t{i} * sampleHeaderSize;
        const std::string sname = name + " sample " + std::to_string(i);
        XmSample& s = inst.samples[i];
        lengths[i] = in.u32(h, sname + " length");
        const uint32_t loopStart = in.u32(h + 4, sname + " loop start");
        const uint32_t loopLength = in.u32(h + 8, sname + " loop length");
        s.volume = in.u8(h + 12, sname + " volume");
        s.finetune = static_cast<int8_t>(in.u8(h + 13, sname + " finetune"));
        s.type = in.u8(h + 14, sname + " type");
        s.panning = in.u8(h + 15, sname + " panning");
        s.relativeNote = static_cast<int8_t>(in.u8(h + 16, sname + " relative note"));
        const uint8_t reserved = in.u8(h + 17, sname + " reserved byte");
        s.name = in.text(h + 18, 22, sname + " name");
        if (reserved == 0xAD) {
            fail(where(sname + " reserved byte", h + 17) +
                 ": 0xAD marks 4-bit ADPCM-compressed sample data, which is not read");
        }
        s.sixteenBit = (s.type & 0x10) != 0;
        // The file gives loops in bytes, the module in frames: for 16-bit data, a start of 2000
        // and a length of 4000 become 1000 and 2000.
        const uint32_t unit = s.sixteenBit ? 2 : 1;
        s.loopStart = loopStart / unit;
        s.loopLength = loopLength / unit;
    }
    uint64_t data = headers + uint64_t{sampleCount} * sampleHeaderSize;
    for (uint16_t i = 0; i < sampleCount; ++i) {
        // Comes before the frames are allocated, so a false length in the file cannot ask for more
        // memory than its data accounts for.
        in.need(data, lengths[i], name + " sample " + std::to_string(i) + " data");
        readSampleData(in, data, lengths[i], inst.samples[i]);
        data += lengths[i];
    }
    pos = data;
}

}  // namespace

XmReadResult readXm(const uint8_t* bytes, size_t size) {
    XmReadResult result;
    try {
        const ByteReader in(bytes, size, "file");
        uint64_t pos = 0;
        readHeader(in, result.module, pos);
        for (size_t p = 0; p < result.module.patterns.size(); ++p) {
            readPattern(in, result.module.channelCount, static_cast<int>(p), result.module.patterns[p], pos);
        }
        for (size_t i = 0; i < result.module.instruments.size(); ++i) {
            readInstrument(in, static_cast<int>(i), result.module.instruments[i], pos);
        }
    } catch (const ReadStop& e) {
        // Drops what was read before the failure, so a caller never sees a half-filled module
        // beside an error.
        result.module = XmModule{};
        result.error = e.message;
    }
    return result;
}

}  // namespace gf::packer
