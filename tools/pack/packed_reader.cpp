#include "tools/pack/packed_reader.h"

#include <array>

#include "tools/pack/byte_reader.h"

namespace gf::tools {

namespace {

void readPoints(const ByteReader& in, uint64_t at, std::array<PointSpec, 12>& points, const std::string& what) {
    for (int i = 0; i < 12; ++i) {
        points[i].tick = in.u16(at + 4 * i, what);
        points[i].value = in.u16(at + 4 * i + 2, what);
    }
}

}  // namespace

PackedReadResult readPackedModule(const uint8_t* bytes, size_t size) {
    PackedReadResult r;
    ModuleSpec& m = r.module;
    const ByteReader in(bytes, size, "module");
    try {
        m.headerSize = in.u32(0, "headerSize");
        if (m.headerSize < 11 || m.headerSize > 267) {
            throw ReadStop{"headerSize at offset 0: " + std::to_string(m.headerSize) + ", allowed 11 to 267"};
        }
        in.need(0, m.headerSize, "module header");
        const uint8_t songLength = in.u8(4, "songLength");
        m.restartPosition = in.u8(5, "restartPosition");
        m.channelCount = in.u8(6, "channelCount");
        const uint8_t patternCount = in.u8(7, "patternCount");
        const uint8_t instrumentCount = in.u8(8, "instrumentCount");
        m.initialSpeed = in.u8(9, "initialSpeed");
        m.initialBpm = in.u8(10, "initialBpm");
        for (uint32_t i = 0; i < m.headerSize - 11; ++i) {
            (i < songLength ? m.orders : m.unplayedOrders).push_back(in.u8(11 + i, "orderTable"));
        }
        // Played positions the table does not cover read as pattern 0.
        while (m.orders.size() < songLength) m.orders.push_back(0);
        r.headerRead = true;
        r.declaredPatterns = patternCount;
        r.declaredInstruments = instrumentCount;

        uint64_t pos = m.headerSize;
        for (int p = 0; p < patternCount; ++p) {
            const std::string what = "pattern " + std::to_string(p);
            PatternSpec pattern;
            pattern.headerLength = in.u32(pos, what + " header length");
            pattern.rows = in.u8(pos + 4, what + " rows") + 1;
            const uint16_t packedSize = in.u16(pos + 5, what + " packed size");
            r.patternPackedSizes.push_back(packedSize);
            pos += 7;
            pattern.empty = packedSize == 0;
            if (!pattern.empty) {
                const size_t count = static_cast<size_t>(pattern.rows) * m.channelCount;
                pattern.cells.resize(count);
                bool raw = count > 0;
                for (size_t c = 0; c < count; ++c) {
                    const uint8_t first = in.u8(pos++, what + " cell " + std::to_string(c));
                    uint8_t f[5] = {};
                    if (first & 0x80) {
                        raw = false;
                        for (int bit = 0; bit < 5; ++bit) {
                            if (first & (1 << bit)) f[bit] = in.u8(pos++, what + " cell " + std::to_string(c));
                        }
                    } else {
                        f[0] = first;
                        for (int i = 1; i < 5; ++i) f[i] = in.u8(pos++, what + " cell " + std::to_string(c));
                    }
                    pattern.cells[c] = CellSpec{f[0], f[1], f[2], f[3], f[4]};
                }
                pattern.rawCells = raw;
            }
            m.patterns.push_back(std::move(pattern));
        }

        for (int i = 0; i < instrumentCount; ++i) {
            const std::string what = "instrument " + std::to_string(i + 1);
            InstrumentSpec inst;
            const uint64_t start = pos;
            inst.headerSize = in.u32(start, what + " headerSize");
            const uint16_t sampleCount = in.u16(start + 4, what + " sampleCount");
            r.sampleLengths.emplace_back();
            if (sampleCount == 0) {
                in.need(start, inst.headerSize, what + " header");
                pos = start + inst.headerSize;
                m.instruments.push_back(std::move(inst));
                continue;
            }
            if (sampleCount > 16) {
                throw ReadStop{what + " sampleCount at offset " + std::to_string(start + 4) + ": " +
                               std::to_string(sampleCount) + ", at most 16"};
            }
            in.need(start, 218, what + " body");
            for (int k = 0; k < 96; ++k) inst.keymap[k] = in.u8(start + 10 + k, what + " keymap");
            readPoints(in, start + 106, inst.volumePoints, what + " volume points");
            readPoints(in, start + 154, inst.panningPoints, what + " panning points");
            uint8_t* fields[] = {&inst.volumePointCount,    &inst.panningPointCount,  &inst.volumeSustainPoint,
                                 &inst.volumeLoopStart,     &inst.volumeLoopEnd,      &inst.panningSustainPoint,
                                 &inst.panningLoopStart,    &inst.panningLoopEnd,     &inst.volumeEnvelopeFlags,
                                 &inst.panningEnvelopeFlags, &inst.vibratoType,       &inst.vibratoSweep,
                                 &inst.vibratoDepth,        &inst.vibratoRate};
            for (int k = 0; k < 14; ++k) *fields[k] = in.u8(start + 202 + k, what + " body");
            inst.fadeout = in.u16(start + 216, what + " fadeout");

            uint64_t header = start + inst.headerSize;
            for (int s = 0; s < sampleCount; ++s, header += 17) {
                const std::string sw = what + " sample " + std::to_string(s);
                SampleSpec sample;
                const uint32_t length = in.u32(header, sw + " length");
                r.sampleLengths.back().push_back(length);
                sample.hasChunk = length != 0;
                sample.loopStart = in.u32(header + 4, sw + " loopStart");
                sample.loopEnd = in.u32(header + 8, sw + " loopEnd");
                sample.volume = in.u8(header + 12, sw + " volume");
                sample.finetune = static_cast<int8_t>(in.u8(header + 13, sw + " finetune"));
                sample.type = in.u8(header + 14, sw + " type");
                sample.panning = in.u8(header + 15, sw + " panning");
                sample.relativeNote = static_cast<int8_t>(in.u8(header + 16, sw + " relativeNote"));
                inst.samples.push_back(std::move(sample));
            }
            uint64_t chunk = header;
            for (int s = 0; s < sampleCount; ++s) {
                const uint32_t length = r.sampleLengths.back()[s];
                if (length == 0) continue;
                const std::string sw = what + " sample " + std::to_string(s) + " chunk";
                SampleSpec& sample = inst.samples[s];
                sample.decodedBytes = in.u32(chunk, sw + " decodedBytes");
                const uint32_t sourceBytes = in.u32(chunk + 4, sw + " sourceBytes");
                sample.codecIndex = in.u8(chunk + 8, sw + " codecIndex");
                sample.crossfadePercent = in.u8(chunk + 9, sw + " crossfadePercent");
                sample.gain = in.u8(chunk + 10, sw + " gain");
                in.need(chunk + 11, sourceBytes, sw + " data");
                sample.source.assign(bytes + chunk + 11, bytes + chunk + 11 + sourceBytes);
                chunk += length;
            }
            pos = chunk;
            m.instruments.push_back(std::move(inst));
        }
    } catch (const ReadStop& stop) {
        r.error = stop.message;
    }
    return r;
}

}  // namespace gf::tools
