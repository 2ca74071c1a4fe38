/*
 * Turns a module description into the bytes of an XM file and builds the modules that tests feed
 * to it. The writer appends header, order table, patterns and instruments to one byte vector in
 * file order, and it does not check that the fields agree, so inconsistent values go out as given.
 * The small module is the base of the other two, which build it and then change cells or samples
 * by index. Reordering its patterns, instruments or samples therefore changes them too.
 */
#include "tests/tools/xm_fixture.h"

#include <cmath>
#include <numbers>
#include <string>

#include "tools/module_writer/byte_writer.h"

namespace gf::test {

namespace {

using tools::put16;
using tools::put32;
using tools::put8;
using tools::putText;

// Each cell becomes a mask byte with the top bit set, then only its fields that are not 0, with
// bit 0 for the note up to bit 4 for the parameter. {30, 2, 0, 0, 0} gives 83 1E 02, and an empty
// cell is the single byte 80.
std::vector<uint8_t> packCells(const std::vector<tools::CellDescription>& cells) {
    std::vector<uint8_t> out;
    for (const tools::CellDescription& c : cells) {
        const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.param};
        uint8_t mask = 0x80;
        for (int i = 0; i < 5; ++i) mask |= fields[i] ? (1 << i) : 0;
        // The plain form has no mask. A reader knows it by the clear top bit of its first byte, so
        // the note must stay below 0x80; key-off, 97, does.
        if (mask == 0x9F) {  // all five present: the plain form is as short
            out.insert(out.end(), fields, fields + 5);
            continue;
        }
        out.push_back(mask);
        for (int i = 0; i < 5; ++i) {
            if (fields[i]) out.push_back(fields[i]);
        }
    }
    return out;
}

// Writes the whole points array, used or not, since the file has fixed room for it. The point
// counts written later say how many are valid.
void putEnvelopePoints(std::vector<uint8_t>& out, const tools::XmEnvelope& e) {
    for (const tools::PointDescription& p : e.points) {
        put16(out, p.tick);
        put16(out, p.value);
    }
}

}  // namespace

std::vector<uint8_t> writeXm(const tools::XmModule& m) {
    std::vector<uint8_t> out;
    putText(out, "Extended Module: ", 17);
    putText(out, m.name, 20);
    put8(out, 0x1A);
    putText(out, m.tracker, 20);
    put16(out, m.version);
    // The header size counts from this field itself: 4 bytes here, 8 x 2 for the values below and
    // 256 for the order table make 276.
    put32(out, 276);
    for (uint32_t v : {uint32_t{m.songLength}, uint32_t{m.restartPosition}, uint32_t{m.channelCount},
                       static_cast<uint32_t>(m.patterns.size()), static_cast<uint32_t>(m.instruments.size()),
                       uint32_t{m.flags}, uint32_t{m.speed}, uint32_t{m.bpm}})
        put16(out, v);
    // The table always takes 256 bytes: missing orders are written as 0 and any beyond 256 are
    // left out.
    for (size_t i = 0; i < 256; ++i) put8(out, i < m.orders.size() ? m.orders[i] : 0);

    for (const tools::XmPattern& p : m.patterns) {
        const std::vector<uint8_t> cells = packCells(p.cells);
        // 9 is the length of the pattern header: 4 + 1 + 2 + 2.
        put32(out, 9);
        put8(out, 0);
        put16(out, static_cast<uint32_t>(p.rows));
        // A pattern without cells gets size 0 and no data, as smallXm's second one does. Its third
        // packs 511 empty cells and one of three bytes into 514. The field has 16 bits, so packed
        // data must stay below 65536 bytes.
        put16(out, static_cast<uint32_t>(cells.size()));
        out.insert(out.end(), cells.begin(), cells.end());
    }

    for (const tools::XmInstrument& inst : m.instruments) {
        if (inst.samples.empty()) {
            // The short form ends after the sample count: 4 + 22 + 1 + 2 = 29 bytes, with no
            // keymap, envelopes or sample headers.
            put32(out, 29);
            putText(out, inst.name, 22);
            put8(out, 0);
            put16(out, 0);
            continue;
        }
        const size_t start = out.size();
        put32(out, 263);
        putText(out, inst.name, 22);
        put8(out, 0);
        put16(out, static_cast<uint32_t>(inst.samples.size()));
        // The size of each sample header written below: 3 x 4 + 6 + 22 = 40.
        put32(out, 40);
        out.insert(out.end(), inst.keymap.begin(), inst.keymap.end());
        putEnvelopePoints(out, inst.volume);
        putEnvelopePoints(out, inst.panning);
        // The order is the file's, not one envelope after the other: both counts, each envelope's
        // sustain and loop points, then both flags.
        for (uint8_t b : {inst.volume.pointCount, inst.panning.pointCount, inst.volume.sustainPoint,
                          inst.volume.loopStart, inst.volume.loopEnd, inst.panning.sustainPoint,
                          inst.panning.loopStart, inst.panning.loopEnd, inst.volume.flags, inst.panning.flags,
                          inst.vibratoType, inst.vibratoSweep, inst.vibratoDepth, inst.vibratoRate})
            put8(out, b);
        put16(out, inst.fadeout);
        // Pads from the instrument's start, so the length always matches the 263 announced above.
        out.resize(start + 263, 0);  // reserved
        for (const tools::XmSample& s : inst.samples) {
            // Lengths and loops are held in frames but stored in bytes: the 16-bit sine's loop at
            // 200 for 500 frames is written as 400 and 1000.
            const uint32_t unit = s.sixteenBit ? 2 : 1;
            put32(out, static_cast<uint32_t>(s.frames.size()) * unit);
            put32(out, s.loopStart * unit);
            put32(out, s.loopLength * unit);
            put8(out, s.volume);
            put8(out, static_cast<uint8_t>(s.finetune));
            // Bit 0x10 follows sixteenBit whatever type says, so the flag cannot contradict the
            // data; the sine's type 2 goes out as 0x12.
            put8(out, static_cast<uint8_t>((s.type & ~0x10) | (s.sixteenBit ? 0x10 : 0)));
            put8(out, s.panning);
            put8(out, static_cast<uint8_t>(s.relativeNote));
            put8(out, 0);
            putText(out, s.name, 22);
        }
        // A second loop, because all of an instrument's sample headers come before the first
        // sample's data.
        for (const tools::XmSample& s : inst.samples) {
            int old = 0;
            for (int16_t frame : s.frames) {
                const int v = s.sixteenBit ? frame : frame >> 8;
                // Samples are stored as differences, starting from 0 for each sample. A reader
                // adds them modulo the sample width, so a jump from -90 to 90 may go out as 180,
                // byte B4, although that exceeds a signed byte.
                const int delta = v - old;
                old = v;
                if (s.sixteenBit) put16(out, static_cast<uint32_t>(delta));
                else put8(out, static_cast<uint32_t>(delta));
            }
        }
    }
    return out;
}

tools::XmModule smallXm() {
    tools::XmModule m;
    m.name = "small fixture";
    m.tracker = "glimmerfen tests";
    m.songLength = 4;
    m.restartPosition = 1;
    m.channelCount = 2;
    m.speed = 4;
    m.bpm = 140;
    m.orders = {0, 1, 0, 2};

    tools::XmPattern p0;
    p0.rows = 8;
    // Cells run row by row, so the index is row x 2 + channel: 8 rows need 16 cells, and cells[15]
    // is row 7 in the second channel.
    p0.cells.resize(16);
    p0.cells[0] = {49, 1, 0x40, 0x0F, 0x03};  // C-4, every field: the plain cell form
    p0.cells[3] = {30, 2, 0, 0, 0};
    p0.cells[4] = {97, 0, 0, 0, 0};           // key-off
    p0.cells[9] = {0, 0, 0x1F, 0x0A, 0x20};
    p0.cells[15] = {80, 2, 0, 0x14, 0x00};    // high note plays instrument 2's second sample
    tools::XmPattern p1;                      // stored without data: every cell empty
    p1.rows = 64;
    tools::XmPattern p2;
    p2.rows = 256;
    p2.cells.resize(512);
    // The very last cell, row 255 in the second channel, plays the instrument that has no samples.
    p2.cells[511] = {13, 3, 0, 0, 0};
    m.patterns = {p0, p1, p2};

    tools::XmInstrument i1;
    i1.name = "lead";
    i1.volume.points[0] = {0, 64};
    i1.volume.points[1] = {10, 32};
    i1.volume.points[2] = {20, 48};
    i1.volume.points[3] = {40, 0};
    i1.volume.pointCount = 4;
    i1.volume.sustainPoint = 1;
    i1.volume.loopStart = 1;
    i1.volume.loopEnd = 2;
    i1.volume.flags = 7;
    i1.fadeout = 256;
    tools::XmSample s8;
    s8.name = "square 8-bit";
    // Multiplying by 256 puts the value in the high byte, the part writeXm keeps for 8-bit
    // samples. One period is 40 frames, so the loop of 400 holds ten whole periods and joins
    // without a jump.
    for (int i = 0; i < 600; ++i) s8.frames.push_back(static_cast<int16_t>(((i / 20) % 2 ? 90 : -90) * 256));
    s8.type = 1;
    s8.loopStart = 100;
    s8.loopLength = 400;
    s8.volume = 48;
    s8.finetune = -16;
    s8.panning = 96;
    s8.relativeNote = 12;
    i1.samples = {s8};

    tools::XmInstrument i2;
    i2.name = "pad";
    // The keymap counts from 0 and notes from 1: note 30 looks up entry 29 and gets the sine, note
    // 80 looks up entry 79 and gets the saw.
    for (int n = 0; n < 96; ++n) i2.keymap[n] = n < 60 ? 0 : 1;
    i2.panning.points[0] = {0, 32};
    i2.panning.points[1] = {30, 0};
    i2.panning.points[2] = {60, 63};
    i2.panning.pointCount = 3;
    i2.panning.sustainPoint = 2;
    i2.panning.flags = 3;
    i2.vibratoType = 1;
    i2.vibratoSweep = 8;
    i2.vibratoDepth = 4;
    i2.vibratoRate = 20;
    tools::XmSample s16;
    s16.name = "sine 16-bit";
    s16.sixteenBit = true;
    for (int i = 0; i < 1000; ++i) {
        s16.frames.push_back(static_cast<int16_t>(std::lround(20000 * std::sin(2 * std::numbers::pi * i / 50.0))));
    }
    s16.type = 2;
    s16.loopStart = 200;
    s16.loopLength = 500;
    tools::XmSample s8b;
    s8b.name = "saw 8-bit";
    // Runs from -128 to 124 in steps of 4; times 256 that is -32768 to 31744, which still fits 16
    // bits.
    for (int i = 0; i < 300; ++i) s8b.frames.push_back(static_cast<int16_t>((i % 64 * 4 - 128) * 256));
    s8b.relativeNote = -5;
    i2.samples = {s16, s8b};

    tools::XmInstrument i3;
    i3.name = "empty";
    m.instruments = {i1, i2, i3};
    return m;
}

tools::XmModule noisyXm(size_t frames) {
    tools::XmModule m = smallXm();
    // The reference reaches into m itself, so resizing and filling it changes the module that is
    // returned.
    std::vector<int16_t>& noise = m.instruments[1].samples[1].frames;
    noise.resize(frames);
    // The fixed seed and the wrapping 32-bit arithmetic give the same noise on every run.
    uint32_t state = 1;
    for (int16_t& f : noise) {
        state = state * 1664525u + 1013904223u;
        // The top byte of the state, 0 to 255, becomes -32768 to 32512 in steps of 256. The low
        // byte stays 0, so writing it as 8-bit loses nothing.
        f = static_cast<int16_t>(static_cast<int>(state >> 24) * 256 - 32768);
    }
    return m;
}

tools::XmModule amigaXm() {
    tools::XmModule m = smallXm();
    m.flags = 0;
    // The cells filled here are ones smallXm leaves empty, so its notes and effects all stay in
    // place.
    std::vector<tools::CellDescription>& cells = m.patterns[0].cells;
    cells[1] = {0, 0, 0, 0x01, 0x08};
    cells[2] = {0, 0, 0, 0x04, 0x46};
    cells[6] = {0, 0, 0, 0x21, 0x12};
    cells[7] = {0, 0, 0xF3, 0x0E, 0x15};
    cells[8] = {0, 0, 0xB4, 0, 0};
    return m;
}

}  // namespace gf::test
