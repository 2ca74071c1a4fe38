/*
 * Serialises a module specification front to back: header and orders, patterns, then each
 * instrument with its sample headers followed by its sample chunks. Numbers are appended byte by
 * byte, low byte first, so the output does not depend on the machine. As it goes, writeModule
 * notes the offset where each pattern, instrument, sample header and chunk starts. Values are
 * written as the specification gives them, without range checks.
 */
#include "tools/module_writer/module_writer.h"

#include <algorithm>

namespace gf::tools {

namespace {

void put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
void put16(std::vector<uint8_t>& out, uint32_t v) {
    put8(out, v);
    put8(out, v >> 8);
}
// Each put8 keeps only the low eight bits, so no masking is needed: 0x00010203 is appended as 03
// 02 01 00.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v);
    put16(out, v >> 16);
}

// Writes exactly rows times channelCount cells: missing ones become blank and surplus ones are
// ignored. With 4 rows, 2 channels and 3 cells given, 5 blanks follow, each packed to the single
// byte 0x80.
std::vector<uint8_t> packCells(const PatternSpec& pattern, int channelCount) {
    std::vector<uint8_t> out;
    const size_t count = static_cast<size_t>(pattern.rows) * static_cast<size_t>(channelCount);
    for (size_t i = 0; i < count; ++i) {
        const CellSpec cell = i < pattern.cells.size() ? pattern.cells[i] : CellSpec{};
        // Raw cells are always five bytes with no mask; a note up to 97 leaves the top bit clear,
        // which tells them from packed ones.
        if (pattern.rawCells) {
            out.insert(out.end(), {cell.note, cell.instrument, cell.volume, cell.effect, cell.param});
            continue;
        }
        // The low five bits say which fields follow, in this fixed order. Note 49 with instrument
        // 1 alone becomes 0x83, 49, 1.
        uint8_t mask = 0x80;
        if (cell.note) mask |= 1;
        if (cell.instrument) mask |= 2;
        if (cell.volume) mask |= 4;
        if (cell.effect) mask |= 8;
        if (cell.param) mask |= 16;
        out.push_back(mask);
        if (cell.note) out.push_back(cell.note);
        if (cell.instrument) out.push_back(cell.instrument);
        if (cell.volume) out.push_back(cell.volume);
        if (cell.effect) out.push_back(cell.effect);
        if (cell.param) out.push_back(cell.param);
    }
    return out;
}

// All twelve slots are written, used or not, 48 bytes in total, so the fields after them keep
// fixed offsets.
void putPoints(std::vector<uint8_t>& out, const std::array<PointSpec, 12>& points) {
    for (const PointSpec& p : points) {
        put16(out, p.tick);
        put16(out, p.value);
    }
}

}  // namespace

std::vector<uint8_t> writeModule(const ModuleSpec& module) {
    ModuleLayout layout;
    return writeModule(module, layout);
}

std::vector<uint8_t> writeModule(const ModuleSpec& module, ModuleLayout& layout) {
    // A layout reused from an earlier call must not keep its old offsets.
    layout = {};
    std::vector<uint8_t> out;
    const size_t orderBytes = module.orders.size() + module.unplayedOrders.size();
    // The 11 is the size field itself (4) and the seven single bytes after it; 3 played and 2
    // unplayed orders give 16.
    put32(out, module.headerSize ? module.headerSize : static_cast<uint32_t>(11 + orderBytes));
    put8(out, static_cast<uint32_t>(module.orders.size()));
    put8(out, module.restartPosition);
    put8(out, module.channelCount);
    put8(out, static_cast<uint32_t>(module.patterns.size()));
    put8(out, static_cast<uint32_t>(module.instruments.size()));
    put8(out, module.initialSpeed);
    put8(out, module.initialBpm);
    out.insert(out.end(), module.orders.begin(), module.orders.end());
    // The length byte above counts only the played orders; these are covered by the header size
    // alone.
    out.insert(out.end(), module.unplayedOrders.begin(), module.unplayedOrders.end());

    for (const PatternSpec& pattern : module.patterns) {
        layout.patterns.push_back(out.size());
        const std::vector<uint8_t> cells = pattern.empty ? std::vector<uint8_t>{} : packCells(pattern, module.channelCount);
        put32(out, pattern.headerLength);
        // Stored less one so that 256 rows fit in a byte, as 255.
        put8(out, static_cast<uint32_t>(pattern.rows - 1));
        put16(out, static_cast<uint32_t>(cells.size()));
        out.insert(out.end(), cells.begin(), cells.end());
    }

    for (const InstrumentSpec& inst : module.instruments) {
        const size_t start = out.size();
        layout.instruments.push_back(start);
        // Added even for an instrument without samples, so that both lists keep the instrument's
        // index.
        layout.sampleHeaders.emplace_back();
        layout.chunks.emplace_back();
        const bool hasSamples = !inst.samples.empty();
        put32(out, inst.headerSize ? inst.headerSize : (hasSamples ? 220u : 6u));
        put16(out, static_cast<uint32_t>(inst.samples.size()));
        if (hasSamples || inst.headerSize >= 220) {
            put32(out, 40);
            out.insert(out.end(), inst.keymap.begin(), inst.keymap.end());
            putPoints(out, inst.volumePoints);
            putPoints(out, inst.panningPoints);
            for (uint8_t b : {inst.volumePointCount, inst.panningPointCount, inst.volumeSustainPoint,
                              inst.volumeLoopStart, inst.volumeLoopEnd, inst.panningSustainPoint,
                              inst.panningLoopStart, inst.panningLoopEnd, inst.volumeEnvelopeFlags,
                              inst.panningEnvelopeFlags, inst.vibratoType, inst.vibratoSweep,
                              inst.vibratoDepth, inst.vibratoRate})
                put8(out, b);
            put16(out, inst.fadeout);
            put16(out, 0);
        }
        // The header size decides where the sample headers start; pad or cut to it.
        const size_t headerEnd = start + (inst.headerSize ? inst.headerSize : (hasSamples ? 220u : 6u));
        // With samples present, a header size of 230 adds 10 zero bytes here, and one of 100 drops
        // the fields beyond it.
        out.resize(std::max(out.size(), headerEnd), 0);
        out.resize(headerEnd);
        for (const SampleSpec& s : inst.samples) {
            layout.sampleHeaders.back().push_back(out.size());
            // The 11 is the chunk's head, two 32-bit sizes and three single bytes, so 1000 source
            // bytes give 1011.
            put32(out, s.hasChunk ? static_cast<uint32_t>(11 + s.source.size()) : 0);
            put32(out, s.loopStart);
            put32(out, s.loopEnd);
            put8(out, s.volume);
            put8(out, static_cast<uint8_t>(s.finetune));
            put8(out, s.type);
            put8(out, s.panning);
            put8(out, static_cast<uint8_t>(s.relativeNote));
        }
        // A second pass, since all of an instrument's sample headers come before its first chunk.
        for (const SampleSpec& s : inst.samples) {
            // 0 can stand for no chunk because the module header already occupies that offset.
            layout.chunks.back().push_back(s.hasChunk ? out.size() : 0);
            if (!s.hasChunk) continue;
            put32(out, s.decodedBytes);
            put32(out, static_cast<uint32_t>(s.source.size()));
            put8(out, s.codecIndex);
            put8(out, s.crossfadePercent);
            put8(out, s.gain);
            out.insert(out.end(), s.source.begin(), s.source.end());
        }
    }
    return out;
}

SampleSpec alawSample(const std::vector<uint8_t>& alawBytes) {
    SampleSpec s;
    s.source = alawBytes;
    // Each A-law byte decodes to one 16-bit frame.
    s.decodedBytes = static_cast<uint32_t>(alawBytes.size() * 2);
    s.codecIndex = 0;
    return s;
}

}  // namespace gf::tools
