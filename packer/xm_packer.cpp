/*
 * Turns a parsed XM module into the bytes of a packed module, or into one error message. packXm
 * runs the converters in a fixed order over one shared description: the header first, because the
 * pattern step rewrites the orders it copied, then patterns and instruments, and last the clipping
 * check, which needs the peaks left in the sample reports. A value the packed format cannot hold
 * goes to refuse, whose exception ends the conversion in packXm; a value that can be adjusted is
 * changed, usually with a note. The written image is checked before it is handed over.
 */
#include "packer/xm_packer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "packer/codec_encoder.h"
#include "packer/module_writer.h"
#include "platform/codec_service.h"
#include "song/module_check.h"

namespace gf::packer {

namespace {

// Carries a refusal from any depth of the converters up to packXm, which turns it into
// PackResult::error. Other exceptions, such as a failed allocation, are not caught there and reach
// the caller.
struct PackError {
    std::string message;
};

[[noreturn]] void refuse(std::string message) { throw PackError{std::move(message)}; }

// Messages count instruments from 1, as pattern cells do, so index 0 reads as "instrument 1".
// Patterns and samples keep their 0-based numbers in the messages.
std::string instrumentName(size_t index) { return "instrument " + std::to_string(index + 1); }


// XM effect numbers and volume-column commands that move the pitch by periods.
constexpr uint8_t kPortaUp = 1, kPortaDown = 2, kTonePorta = 3, kVibrato = 4, kTonePortaVolume = 5,
                  kVibratoVolume = 6, kExtended = 14, kExtraFinePorta = 33;
constexpr uint8_t kVolumeVibrato = 0xB, kVolumeTonePorta = 0xF;  // high nibble of the volume byte

// What changes when an Amiga-table module plays with linear periods: a note keeps its pitch, but
// a slide or vibrato of the same parameter covers a different interval.
std::string linearPeriodsNote(const XmModule& xm) {
    // These count cells, not commands: a cell that slides in both its effect and its volume column
    // adds one slide. A cell with effect 4 and a volume-column tone portamento adds one to each
    // count.
    size_t slides = 0, vibratos = 0;
    for (const XmPattern& pattern : xm.patterns) {
        for (const CellDescription& c : pattern.cells) {
            // For effects 14 and 33 the high nibble of the parameter selects the command and the
            // low nibble is its amount: parameter 0x23 gives sub 2, which counts as a slide, while
            // 0x93 gives 9 and does not.
            const uint8_t sub = c.param >> 4;
            const bool slide = c.effect == kPortaUp || c.effect == kPortaDown || c.effect == kTonePorta ||
                               c.effect == kTonePortaVolume ||
                               ((c.effect == kExtended || c.effect == kExtraFinePorta) && (sub == 1 || sub == 2)) ||
                               c.volume >> 4 == kVolumeTonePorta;
            const bool vibrato = c.effect == kVibrato || c.effect == kVibratoVolume || c.volume >> 4 == kVolumeVibrato;
            slides += slide;
            vibratos += vibrato;
        }
    }
    std::string autoVibrato;
    for (size_t i = 0; i < xm.instruments.size(); ++i) {
        // An instrument without samples makes no sound, so its vibrato settings would only clutter
        // the note.
        if (xm.instruments[i].vibratoDepth == 0 || xm.instruments[i].samples.empty()) continue;
        autoVibrato += (autoVibrato.empty() ? "" : ", ") + std::to_string(i + 1);
    }
    std::string note = "Amiga frequency table packed with linear periods: notes keep their pitch; ";
    if (slides == 0 && vibratos == 0 && autoVibrato.empty()) {
        return note + "nothing slides or vibrates, so it plays as written";
    }
    note += "slides and vibrato move by linear periods (an even step per semitone) in";
    std::string parts;
    const auto add = [&parts](const std::string& part) { parts += (parts.empty() ? " " : "; ") + part; };
    if (slides) add(std::to_string(slides) + " portamento cell" + (slides == 1 ? "" : "s") +
                    " (1xx 2xx 3xx 5xx E1x E2x X1x X2x, volume column Fx)");
    if (vibratos) add(std::to_string(vibratos) + " vibrato cell" + (vibratos == 1 ? "" : "s") +
                      " (4xx 6xx, volume column Bx)");
    // The list has a comma only when it names two or more instruments, so the comma decides
    // between "instrument 3" and "instruments 3, 7".
    if (!autoVibrato.empty()) add("the auto-vibrato of instrument" +
                                  std::string(autoVibrato.find(',') == std::string::npos ? " " : "s ") + autoVibrato);
    return note + parts;
}

// Checks each number before it is narrowed to a byte, and leaves exactly songLength entries in
// out.orders for convertPatterns to work on.
void convertHeader(const XmModule& xm, const PackOptions& options, PackedModuleDescription& out, std::vector<std::string>& notes) {
    if ((xm.flags & 1) == 0) {
        if (!options.linearPeriods) {
            refuse("Amiga frequency table (flags bit 0 clear): the packed format plays only the linear table; "
                   "--linear packs it with linear periods, where slides and vibrato sound different");
        }
        notes.push_back(linearPeriodsNote(xm));
    }
    // Zero has to be refused here and not later: convertPatterns divides by the channel count to
    // name the row and channel of a bad note.
    if (xm.channelCount == 0 || xm.channelCount > 32) {
        refuse(std::to_string(xm.channelCount) + " channels: the packed format holds 1 to 32 channels");
    }
    if (xm.songLength == 0 || xm.songLength > 255) {
        refuse("song length " + std::to_string(xm.songLength) + ": the packed format holds 1 to 255 orders");
    }
    // readXm already guarantees this, but a module built in another way may not. Without the test
    // the copy of the orders below would read past the end of the table.
    if (xm.orders.size() < xm.songLength) {
        refuse("song length " + std::to_string(xm.songLength) + ": the order table has only " +
               std::to_string(xm.orders.size()) + " entries");
    }
    if (xm.speed > 255) refuse("default tempo " + std::to_string(xm.speed) + ": the packed format holds 0 to 255");
    if (xm.bpm == 0 || xm.bpm > 255) {
        refuse("default BPM " + std::to_string(xm.bpm) + ": the packed format holds 1 to 255");
    }
    out.channelCount = static_cast<uint8_t>(xm.channelCount);
    out.initialSpeed = static_cast<uint8_t>(xm.speed);
    out.initialBpm = static_cast<uint8_t>(xm.bpm);
    // The cast may cut a large value, for example 300 to 44. That does no harm: the song length is
    // at most 255 here, so such a position is past the end and the branch below stores 0 instead.
    out.restartPosition = static_cast<uint8_t>(xm.restartPosition);
    if (xm.restartPosition >= xm.songLength) {
        notes.push_back("restart position " + std::to_string(xm.restartPosition) + " is past the song's " +
                        std::to_string(xm.songLength) + " orders: play restarts at 0");
        out.restartPosition = 0;
    }
    // Only the played part of the table is taken over. An entry past the song length that names a
    // missing pattern therefore does not cause an empty pattern to be added.
    out.orders.assign(xm.orders.begin(), xm.orders.begin() + xm.songLength);
}

// Needs the orders that convertHeader copied. Orders are redirected first, then the patterns are
// copied in their XM order, and the added empty pattern goes last, so the existing pattern numbers
// stay valid.
void convertPatterns(const XmModule& xm, PackedModuleDescription& out, std::vector<std::string>& notes) {
    size_t patternCount = xm.patterns.size();
    bool missing = false;
    for (uint8_t& order : out.orders) {
        if (order >= xm.patterns.size()) missing = true;
    }
    if (missing) {
        // XM plays a missing pattern as 64 empty rows; one added pattern stands for all of them.
        for (uint8_t& order : out.orders) {
            // The added pattern gets the first free number: with 10 patterns, an order of 57
            // becomes 10. An order is a byte, so one can only be missing when there are at most
            // 255 patterns, and the new number fits a byte as well. With exactly 255 patterns the
            // count grows to 256 and is refused below.
            if (order >= xm.patterns.size()) order = static_cast<uint8_t>(std::min<size_t>(patternCount, 255));
        }
        // A module without patterns also comes through here: it has at least one order, which must
        // name a missing pattern, so the result holds the one added pattern.
        ++patternCount;
        notes.push_back("order entries naming a missing pattern play the added empty pattern " +
                        std::to_string(xm.patterns.size()));
    }
    if (patternCount > 255) {
        refuse(std::to_string(patternCount) + " patterns: the packed format holds at most 255");
    }
    const size_t channels = xm.channelCount;
    for (size_t p = 0; p < xm.patterns.size(); ++p) {
        const XmPattern& in = xm.patterns[p];
        if (in.rows < 1 || in.rows > 256) {
            refuse("pattern " + std::to_string(p) + " has " + std::to_string(in.rows) +
                   " rows: the packed format holds 1 to 256");
        }
        PatternDescription pattern;
        pattern.rows = in.rows;
        pattern.cells = in.cells;
        // The reader leaves cells empty for a pattern stored without data. The loop then does
        // nothing, and the pattern is marked empty but keeps its own row count.
        bool any = false;
        for (size_t c = 0; c < in.cells.size(); ++c) {
            const CellDescription& cell = in.cells[c];
            // Cells lie row by row, which is what the message relies on: with 4 channels, cell 9
            // is row 2, channel 1.
            if (cell.note > 97) {
                refuse("pattern " + std::to_string(p) + " row " + std::to_string(c / channels) + " channel " +
                       std::to_string(c % channels) + ": note " + std::to_string(cell.note) +
                       ", notes are 0 to 96 and 97 (key-off)");
            }
            // One nonzero byte anywhere keeps the pattern from being empty. That includes a
            // parameter without an effect number, so no cell content is lost by the flag.
            any = any || cell.note || cell.instrument || cell.volume || cell.effect || cell.param;
        }
        pattern.empty = !any;
        out.patterns.push_back(std::move(pattern));
    }
    // Has to follow the loop above, since the redirected orders expect this pattern at the index
    // equal to the number of XM patterns.
    if (missing) {
        PatternDescription empty;
        empty.rows = 64;
        empty.empty = true;
        out.patterns.push_back(empty);
    }
}

// Copies the envelope into the caller's volume or panning fields and then repairs them in place.
// In the flags, bit 0 switches the envelope on, bit 1 the sustain and bit 2 the loop. On return
// the sustain and loop indexes each name a point, or are 0 when there are no points.
void convertEnvelope(const XmEnvelope& in, const std::string& what, uint8_t& count, uint8_t& sustain,
                     uint8_t& loopStart, uint8_t& loopEnd, uint8_t& flags, std::array<PointDescription, 12>& points,
                     std::vector<std::string>& notes) {
    points = in.points;
    count = in.pointCount;
    sustain = in.sustainPoint;
    loopStart = in.loopStart;
    loopEnd = in.loopEnd;
    flags = in.flags;
    // The count is carried even for an envelope that is off, so the limit applies to that case
    // too.
    if (count > 12) refuse(what + " has " + std::to_string(count) + " points: at most 12");
    if ((flags & 1) != 0 && count < 2) {
        // The player runs no envelope of fewer than two points; say so in the module itself.
        notes.push_back(what + " has " + std::to_string(count) + " point" + (count == 1 ? "" : "s") +
                        ": played as off");
        // Clearing all the flags sends this envelope into the branch for an envelope that is off,
        // which also repairs its indexes: with 1 point and sustain 3, sustain becomes 0.
        flags = 0;
    }
    if ((flags & 1) == 0) {
        // Off: its other fields carry nothing, but they must still name points.
        if (sustain >= count) sustain = 0;
        if (loopStart >= count) loopStart = 0;
        if (loopEnd >= count) loopEnd = 0;
        return;
    }
    // The index is reset whether or not sustain is in use, but only a sustain in use is worth a
    // note. With 5 points, sustain 7 and flags 3, the result is flags 1 and sustain 0.
    if (sustain >= count) {
        if (flags & 2) {
            notes.push_back(what + ": sustain point " + std::to_string(sustain) + " of " + std::to_string(count) +
                            " points is never reached, sustain dropped");
        }
        flags = static_cast<uint8_t>(flags & ~2);
        sustain = 0;
    }
    // The loop end is tested before the start because an end that is never reached makes the whole
    // loop void, whatever its start. With 6 points, a loop from 8 to 9 is dropped here, while one
    // from 8 to 3 keeps its flag and is refused below.
    if (loopEnd >= count) {
        if (flags & 4) {
            notes.push_back(what + ": loop end point " + std::to_string(loopEnd) + " of " + std::to_string(count) +
                            " points is never reached, loop dropped");
        }
        flags = static_cast<uint8_t>(flags & ~4);
        loopEnd = 0;
        if (loopStart >= count) loopStart = 0;
    }
    if (loopStart >= count) {
        if (flags & 4) {
            refuse(what + ": loop start point " + std::to_string(loopStart) + " of " + std::to_string(count) +
                   " points is not a point");
        }
        loopStart = 0;
    }
}

// Converts one sample and fills its report along the way. The loop is repaired first, then the
// frames are encoded and decoded again, so that the report shows what the codec does to them.
SampleDescription convertSample(const XmSample& in, const std::string& what, const SampleCoding& coding,
                         const PackOptions& options, PackedSampleReport& report, std::vector<std::string>& notes) {
    if (in.type & 0x20) refuse(what + " is a stereo sample: the packed format holds mono samples only");
    // Half the 32-bit range, because each frame takes two bytes: the size in bytes of the longest
    // sample let through still fits 32 bits.
    if (in.frames.size() > std::numeric_limits<uint32_t>::max() / 2) refuse(what + " is too long");
    SampleDescription s;
    s.volume = in.volume;
    if (s.volume > 64) {
        notes.push_back(what + ": volume " + std::to_string(in.volume) + " lowered to 64");
        s.volume = 64;
    }
    s.finetune = in.finetune;
    s.panning = in.panning;
    s.relativeNote = in.relativeNote;
    const uint32_t frames = static_cast<uint32_t>(in.frames.size());
    report.frames = frames;

    uint8_t kind = in.type & 3;
    if (kind == 3) {
        notes.push_back(what + ": loop kind 3 played as forward");
        kind = 1;
    }
    uint64_t loopStart = in.loopStart;
    // The sum is made in 64 bits. In 32 bits a large start and length could wrap to a small end
    // that seems to lie inside the sample.
    uint64_t loopEnd = loopStart + in.loopLength;
    if (kind != 0 && (in.loopLength == 0 || loopStart >= frames)) {
        notes.push_back(what + ": loop of " + std::to_string(in.loopLength) + " frames from " +
                        std::to_string(in.loopStart) + " in " + std::to_string(frames) +
                        " frames holds nothing, played without loop");
        kind = 0;
    }
    // The start is known to lie inside the sample here, so a cut loop keeps at least one frame. In
    // 1000 frames, a start of 900 and a length of 200 end at 1100 and become a loop from 900 to
    // 1000.
    if (kind != 0 && loopEnd > frames) {
        notes.push_back(what + ": loop end " + std::to_string(loopEnd) + " cut to the sample's end " +
                        std::to_string(frames));
        loopEnd = frames;
    }
    if (kind == 0) loopStart = loopEnd = 0;
    s.type = kind;
    s.loopStart = static_cast<uint32_t>(loopStart);
    s.loopEnd = static_cast<uint32_t>(loopEnd);

    // Returning here also means that nothing is encoded, so an empty sample is accepted with any
    // codec. Its infinite ratio is what signalToNoiseDb gives for no frames, and chunkBytes stays
    // 0.
    if (frames == 0) {
        // No chunk: the limits want such a sample without loop.
        s.hasChunk = false;
        s.type = 0;
        s.loopStart = s.loopEnd = 0;
        report.snrDb = std::numeric_limits<double>::infinity();
        return s;
    }
    // A ready chunk is shared and const, so it is copied. It must come from these same frames and
    // from coding.codec, because it is decoded with that codec and compared with the frames below.
    EncodedChunk chunk = coding.encoded ? *coding.encoded : encodeChunk(coding.codec, in.frames);
    if (!chunk.error.empty()) refuse(what + ": " + chunk.error);
    if (chunk.bytes.size() > std::numeric_limits<uint32_t>::max() - 11) refuse(what + " is too long");
    // Two bytes make one decoded frame. The decoded frames serve only the report; the module
    // stores the encoded bytes.
    std::vector<int16_t> decoded(chunk.decodedBytes / 2);
    decodeChunk(coding.codec, chunk.bytes.data(), static_cast<uint32_t>(chunk.bytes.size()), decoded.data(),
                chunk.decodedBytes);
    report.snrDb = signalToNoiseDb(in.frames, decoded);
    for (const int16_t v : decoded) {
        report.peakHigh = std::max<int32_t>(report.peakHigh, v);
        report.peakLow = std::min<int32_t>(report.peakLow, v);
    }
    report.chunkBytes = static_cast<uint32_t>(11 + chunk.bytes.size());
    s.codecIndex = static_cast<uint8_t>(coding.codec);
    s.decodedBytes = chunk.decodedBytes;
    s.gain = coding.gain;
    s.crossfadePercent = kind != 0 ? options.crossfadePercent : 0;
    // The move empties chunk.bytes, so it comes after the last use of its data and size.
    s.source = std::move(chunk.bytes);
    return s;
}

// In each instrument, kept maps a packed slot to the index of the sample in the XM. Codings are
// looked up by the XM index, while the keymap and the order of the packed samples use the slot.
void convertInstruments(const XmModule& xm, const PackOptions& options, PackedModuleDescription& out, PackResult& result) {
    if (xm.instruments.size() > 128) {
        refuse(std::to_string(xm.instruments.size()) + " instruments: the packed format holds at most 128");
    }
    for (size_t i = 0; i < xm.instruments.size(); ++i) {
        const XmInstrument& in = xm.instruments[i];
        const std::string what = instrumentName(i);
        InstrumentDescription inst;
        inst.keymap = in.keymap;
        // Which samples to keep: all of them, or when there are more than 16 the ones the keymap plays.
        std::vector<size_t> kept;
        for (size_t s = 0; s < in.samples.size(); ++s) kept.push_back(s);
        // Up to 16 samples are all kept, even those the keymap never plays, and the keymap stays
        // as it is. Only a larger instrument is thinned out and renumbered.
        if (in.samples.size() > 16) {
            kept.clear();
            for (size_t s = 0; s < in.samples.size(); ++s) {
                if (std::find(in.keymap.begin(), in.keymap.end(), s) != in.keymap.end()) kept.push_back(s);
            }
            if (kept.size() > 16) {
                refuse(what + " plays " + std::to_string(kept.size()) +
                       " samples: the packed format holds at most 16 samples per instrument");
            }
            // If samples 0, 5 and 20 are kept, keymap values 0, 5 and 20 become 0, 1 and 2. A
            // value that named no sample becomes 255, which is past the 16 possible slots and so
            // still names none.
            for (uint8_t& slot : inst.keymap) {
                const auto found = std::find(kept.begin(), kept.end(), slot);
                slot = found == kept.end() ? 255 : static_cast<uint8_t>(found - kept.begin());
            }
            result.notes.push_back(what + ": " + std::to_string(in.samples.size() - kept.size()) + " of its " +
                                   std::to_string(in.samples.size()) + " samples are never played and were dropped");
        }
        convertEnvelope(in.volume, what + " volume envelope", inst.volumePointCount, inst.volumeSustainPoint,
                        inst.volumeLoopStart, inst.volumeLoopEnd, inst.volumeEnvelopeFlags, inst.volumePoints,
                        result.notes);
        convertEnvelope(in.panning, what + " panning envelope", inst.panningPointCount, inst.panningSustainPoint,
                        inst.panningLoopStart, inst.panningLoopEnd, inst.panningEnvelopeFlags, inst.panningPoints,
                        result.notes);
        inst.vibratoType = in.vibratoType;
        inst.vibratoSweep = in.vibratoSweep;
        inst.vibratoDepth = in.vibratoDepth;
        inst.vibratoRate = in.vibratoRate;
        if (in.fadeout > 32767) {
            refuse(what + " fade-out " + std::to_string(in.fadeout) + ": the packed format holds 0 to 32767");
        }
        inst.fadeout = in.fadeout;
        for (size_t slot = 0; slot < kept.size(); ++slot) {
            const XmSample& sample = in.samples[kept[slot]];
            PackedSampleReport report;
            report.instrument = static_cast<int>(i + 1);
            report.sample = static_cast<int>(slot);
            report.xmSample = static_cast<int>(kept[slot]);
            report.name = sample.name;
            SampleCoding coding{options.codec, options.gain, nullptr};
            // The table may be shorter than the module in both directions, or have no entry set
            // for a sample. The tests run from the outside in, so no index is used before its
            // range is known.
            if (i < options.sampleCodings.size() && kept[slot] < options.sampleCodings[i].size() &&
                options.sampleCodings[i][kept[slot]]) {
                coding = *options.sampleCodings[i][kept[slot]];
            }
            // This call fills the report, so the report is added only afterwards. A sample that is
            // refused leaves none.
            inst.samples.push_back(convertSample(sample, what + " sample " + std::to_string(kept[slot]), coding,
                                                 options, report, result.notes));
            result.samples.push_back(report);
        }
        out.instruments.push_back(std::move(inst));
    }
}

}  // namespace

// Compares the energy of the original with the energy of the differences. The sums run over the
// original's frames, so decoded frames past its end do not count.
double signalToNoiseDb(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded) {
    double signal = 0, noise = 0;
    for (size_t i = 0; i < original.size(); ++i) {
        const double o = original[i];
        const double d = o - (i < decoded.size() ? decoded[i] : 0);
        signal += o * o;
        noise += d * d;
    }
    // Tested before the silent case, so that silence reproduced exactly, or an empty sample, gives
    // infinity and not 0 divided by 0.
    if (noise == 0) return std::numeric_limits<double>::infinity();
    if (signal == 0) return -std::numeric_limits<double>::infinity();
    // The sums hold squares, hence the factor 10: an error a tenth as large as the signal has a
    // hundredth of its energy and gives 20 dB.
    return 10.0 * std::log10(signal / noise);
}

// The load multiplies each frame by (gain + 16) / 16 and clamps to 16 bits (song/sample_decoder.cpp):
// the lowest gain at which the loudest frame is clamped, and a note when the chosen gain is there.
void noteClipping(const PackOptions& options, PackResult& result) {
    int32_t high = 0;
    int32_t low = 0;
    for (const PackedSampleReport& s : result.samples) {
        high = std::max(high, s.peakHigh);
        low = std::min(low, s.peakLow);
    }
    // For a peak of 30000, gain 1 gives 31875 and gain 2 gives 33750, so the result is 2. A module
    // whose frames stay within 1934 of zero does not clip even at 255, where the factor is
    // 16.9375, and keeps the initial -1.
    for (int gain = 0; gain <= 255 && result.clippingGain < 0; ++gain) {
        const double factor = static_cast<double>(gain + 16) * 0.0625;
        if (high * factor > 32767.0 || low * factor < -32768.0) result.clippingGain = gain;
    }
    if (result.clippingGain >= 0 && options.gain >= result.clippingGain) {
        // Each side is measured against its own full scale, since 16-bit frames reach 32767 upward
        // but 32768 downward.
        const double loudest = std::max(high / 32767.0, low / -32768.0);
        char text[200];
        std::snprintf(text, sizeof text,
                      "--gain %d clips: the loudest sample passes full scale from --gain %d on (its peak is %.3f "
                      "of full scale before the gain)",
                      options.gain, result.clippingGain, loudest);
        result.notes.push_back(text);
    }
}

// Either error is empty and image holds the module, or error is set and image is empty. Notes and
// sample reports gathered before a refusal stay in the result.
PackResult packXm(const XmModule& xm, const PackOptions& options) {
    PackResult result;
    try {
        PackedModuleDescription desc;
        convertHeader(xm, options, desc, result.notes);
        convertPatterns(xm, desc, result.notes);
        convertInstruments(xm, options, desc, result);
        noteClipping(options, result);
        std::vector<uint8_t> image = writeModule(desc);
        // Checks the written bytes, so a limit that no converter tests ends as a refusal as well.
        // The image moves into the result only after that.
        const std::string problem = checkModule(image.data(), image.size());
        if (!problem.empty()) refuse("the converted module breaks a limit of the packed format: " + problem);
        result.image = std::move(image);
    } catch (const PackError& e) {
        result.image.clear();
        result.error = e.message;
    }
    return result;
}

}  // namespace gf::packer
