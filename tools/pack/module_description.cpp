/*
 * Builds a text listing of a packed module in one growing string. readPackedModule parses the
 * bytes, and describeModule walks what it returned from the header down to the samples, with small
 * helpers wording cells, keymaps and envelopes. checkModule then judges the same bytes on its own,
 * so a module can be listed in full and still end with a problem. Damaged input is listed as far
 * as it was read.
 */
#include "tools/pack/module_description.h"

#include <cstdarg>
#include <cstdio>

#include "platform/codec.h"
#include "song/module_check.h"
#include "tools/pack/packed_reader.h"

namespace gf::tools {

namespace {

// Declared separately because GCC does not take this attribute after the parameter list of a
// definition. It makes the compiler check the arguments against the format.
void add(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void add(std::string& out, const char* format, ...) {
    // Longer pieces are cut at 511 characters, which is why the reader's and checker's messages
    // are appended with += instead.
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out += line;
}

const char* codecName(uint8_t index) {
    const CodecInfo* codec = findCodec(static_cast<Codec>(index));
    return codec != nullptr ? codec->name : "unknown codec";
}

// Only the low two bits select the loop, and both 1 and 3 read as forward.
const char* loopName(uint8_t type) {
    switch (type & 3) {
        case 0: return "no loop";
        case 2: return "ping-pong loop";
        default: return "forward loop";
    }
}

// One character per effect number: 15 prints as F and 33 as X.
char effectLetter(uint8_t effect) {
    if (effect < 10) return static_cast<char>('0' + effect);
    if (effect < 36) return static_cast<char>('A' + effect - 10);
    return '?';
}

// Every column has the same width whether filled or not, which keeps the rows aligned. Note 49,
// instrument 1, no volume and effect 15 with parameter 6 give "C-4 01 .. F06".
std::string cellText(const packer::CellDescription& c) {
    std::string out = noteName(c.note);
    char buf[32];
    if (c.instrument) std::snprintf(buf, sizeof buf, " %02X", c.instrument);
    else std::snprintf(buf, sizeof buf, " ..");
    out += buf;
    if (c.volume) std::snprintf(buf, sizeof buf, " %02X", c.volume);
    else std::snprintf(buf, sizeof buf, " ..");
    out += buf;
    // Effect 0 with a parameter is an arpeggio, so a nonzero parameter alone is enough to show the
    // column.
    if (c.effect || c.param) std::snprintf(buf, sizeof buf, " %c%02X", effectLetter(c.effect), c.param);
    else std::snprintf(buf, sizeof buf, " ...");
    out += buf;
    return out;
}

void describeEnvelope(std::string& out, const char* name, const std::array<packer::PointDescription, 12>& points, uint8_t count,
                      uint8_t sustain, uint8_t loopStart, uint8_t loopEnd, uint8_t flags) {
    add(out, "     %s envelope: %s", name, (flags & 1) ? "on" : "off");
    if (flags & 2) add(out, ", sustain at point %u", sustain);
    if (flags & 4) add(out, ", loop points %u..%u", loopStart, loopEnd);
    add(out, ", %u points", count);
    // The count comes from the module and may be above 12; it is printed as it stands, but only
    // the twelve stored points can be read.
    for (int i = 0; i < count && i < 12; ++i) add(out, " (%u,%u)", points[i].tick, points[i].value);
    out += "\n";
}

// Joins neighbouring notes that use the same sample into one range. Index n of the keymap belongs
// to note n + 1.
void describeKeymap(std::string& out, const std::array<uint8_t, 96>& keymap) {
    out += "     keymap:";
    int from = 0;
    // Goes one past the last index so that the final range is printed too; n < 96 is tested first
    // to keep keymap[96] from being read. The range ends at index n - 1, which is note n: with 0
    // in the first 48 entries and 1 in the rest, the text is "C-0..B-3 0, C-4..B-7 1".
    for (int n = 1; n <= 96; ++n) {
        if (n < 96 && keymap[n] == keymap[from]) continue;
        add(out, " %s..%s %u", noteName(static_cast<uint8_t>(from + 1)).c_str(), noteName(static_cast<uint8_t>(n)).c_str(),
            keymap[from]);
        if (n < 96) out += ",";
        from = n;
    }
    out += "\n";
}

}  // namespace

std::string noteName(uint8_t note) {
    static constexpr const char* names[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note == 0) return "---";
    if (note == 97) return "===";
    char buf[8];
    if (note > 97) {
        std::snprintf(buf, sizeof buf, "?%02X", note);
    } else {
        // Notes count from 1, so note 50 gives 49, which is name 1 in octave 4: "C#4".
        std::snprintf(buf, sizeof buf, "%s%d", names[(note - 1) % 12], (note - 1) / 12);
    }
    return buf;
}

std::string describeModule(const uint8_t* bytes, size_t size, bool rows) {
    const PackedReadResult r = readPackedModule(bytes, size);
    const packer::PackedModuleDescription& m = r.module;
    std::string out;
    add(out, "Module: %zu bytes\n", size);
    // Only what was read is described: a field the walk never reached has no value to show.
    if (r.headerRead) {
        add(out,
            "Header: header size %u, song length %zu, restart position %u, %u channels, %d patterns, "
            "%d instruments, speed %u, BPM %u\n",
            m.headerSize, m.orders.size(), m.restartPosition, m.channelCount, r.declaredPatterns,
            r.declaredInstruments, m.initialSpeed, m.initialBpm);
        add(out, "Orders (%zu played", m.orders.size());
        if (!m.unplayedOrders.empty()) add(out, ", %zu more carried", m.unplayedOrders.size());
        out += "):";
        for (size_t i = 0; i < m.orders.size(); ++i) add(out, "%s%u", i % 16 == 0 ? "\n  " : " ", m.orders[i]);
        out += "\n";
        out += "Patterns:\n";
    }
    for (size_t p = 0; p < m.patterns.size(); ++p) {
        const packer::PatternDescription& pattern = m.patterns[p];
        size_t notes = 0;
        // A key-off is nonzero and counts as a note here.
        for (const packer::CellDescription& c : pattern.cells) notes += c.note != 0;
        add(out, "  %zu: %d rows, %s", p, pattern.rows, pattern.empty ? "empty" : "");
        if (!pattern.empty) {
            add(out, "%u packed bytes, %zu note%s%s", r.patternPackedSizes[p], notes, notes == 1 ? "" : "s",
                pattern.rawCells ? ", raw cells" : "");
        }
        out += "\n";
        if (!rows) continue;
        for (int row = 0; row < pattern.rows; ++row) {
            add(out, "    %02X |", row);
            for (int ch = 0; ch < m.channelCount; ++ch) {
                // Cells lie row by row: with 8 channels, row 2 and channel 3 is cell 19.
                const size_t index = static_cast<size_t>(row) * m.channelCount + static_cast<size_t>(ch);
                // An index past the stored cells prints as a blank cell, so a pattern with none
                // still shows all its rows.
                const packer::CellDescription cell = index < pattern.cells.size() ? pattern.cells[index] : packer::CellDescription{};
                add(out, " %s |", cellText(cell).c_str());
            }
            out += "\n";
        }
    }

    // Instruments come after the patterns, so the heading is left out when reading stopped before
    // the last declared pattern.
    if (r.headerRead && m.patterns.size() == static_cast<size_t>(r.declaredPatterns)) out += "Instruments:\n";
    for (size_t i = 0; i < m.instruments.size(); ++i) {
        const packer::InstrumentDescription& inst = m.instruments[i];
        // Instruments are numbered from 1 as cells refer to them, where 0 means none; samples are
        // numbered from 0.
        add(out, "  %zu: %zu sample%s", i + 1, inst.samples.size(), inst.samples.size() == 1 ? "" : "s");
        if (inst.samples.empty()) {
            out += "\n";
            continue;
        }
        add(out, ", fade-out %u, vibrato type %u sweep %u depth %u rate %u\n", inst.fadeout, inst.vibratoType,
            inst.vibratoSweep, inst.vibratoDepth, inst.vibratoRate);
        describeKeymap(out, inst.keymap);
        describeEnvelope(out, "volume", inst.volumePoints, inst.volumePointCount, inst.volumeSustainPoint,
                         inst.volumeLoopStart, inst.volumeLoopEnd, inst.volumeEnvelopeFlags);
        describeEnvelope(out, "panning", inst.panningPoints, inst.panningPointCount, inst.panningSustainPoint,
                         inst.panningLoopStart, inst.panningLoopEnd, inst.panningEnvelopeFlags);
        for (size_t s = 0; s < inst.samples.size(); ++s) {
            const packer::SampleDescription& sample = inst.samples[s];
            add(out, "     sample %zu: ", s);
            if (!sample.hasChunk) {
                out += "no audio";
            } else {
                // A frame is one 16-bit value, hence half the decoded bytes.
                add(out, "%s, chunk %u bytes, %u frames, gain %u, cross-fade %u%%", codecName(sample.codecIndex),
                    r.sampleLengths[i][s], sample.decodedBytes / 2, sample.gain, sample.crossfadePercent);
            }
            add(out, ", %s", loopName(sample.type));
            if (sample.type & 3) add(out, " %u..%u", sample.loopStart, sample.loopEnd);
            add(out, ", volume %u, finetune %d, panning %u, relative note %d\n", sample.volume, sample.finetune,
                sample.panning, sample.relativeNote);
        }
    }
    if (!r.error.empty()) out += "Unreadable past this point: " + r.error + "\n";
    // Runs even after a read error, so the listing can end with both messages.
    const std::string problem = checkModule(bytes, size);
    if (problem.empty()) {
        out += "Keeps every limit of the format.\n";
    } else {
        out += "First problem: " + problem + "\n";
    }
    return out;
}

}  // namespace gf::tools
