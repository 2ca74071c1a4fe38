/*
 * Walks a packed module image front to back and returns the first broken limit as text, or an
 * empty string when none is found. checkModule sets up one ModuleWalker, checks the header, then
 * hands a running offset by reference to the pattern and instrument checks, so each block starts
 * where the one before it ended. Each check returns false after storing its message in the
 * walker's error, and the walk stops there. The raw readers test no bounds, so a call of inside
 * has to cover a range before its fields are read.
 */
#include "song/module_check.h"

#include <cstring>

#include "platform/codec.h"
#include "song/little_endian.h"
#include "song/packed_cell.h"
#include "song/packed_layout.h"

namespace gf {

namespace {

using std::to_string;
namespace header = packed::header;
namespace pattern = packed::pattern;
namespace cell = packed::cell;
namespace instrument = packed::instrument;
namespace body = packed::body;
namespace sample = packed::sample;
namespace chunk = packed::chunk;

// Walks the image exactly as loadSong does, testing each read against the image's end and each
// value against the format's limits. Offsets are 64-bit so that no sum of fields can wrap.
struct ModuleWalker {
    // Borrowed from the caller of checkModule and neither copied nor freed, so the image must stay
    // in place for the whole walk.
    const uint8_t* bytes;
    uint64_t size;
    // Holds a message only once a check has returned false; it is empty until then.
    std::string error;

    // True when `count` bytes at `offset` lie inside the image; otherwise records the fault.
    bool inside(const std::string& where, uint64_t offset, uint64_t count, const std::string& what) {
        // The offset is compared first so that size - offset cannot wrap below zero. With size
        // 100, offset 98 and count 4, only 2 bytes remain and the test fails; offset 100 with
        // count 0 passes.
        if (offset <= size && count <= size - offset) return true;
        error = where + " at offset " + to_string(offset) + ": " + what + " needs " + to_string(count) +
                (count == 1 ? " byte" : " bytes") + ", but the image ends at offset " + to_string(size);
        return false;
    }

    // The result is false in every case, so that a check can record its message and leave in one
    // return statement.
    bool fail(const std::string& where, uint64_t offset, const std::string& what) {
        error = where + " at offset " + to_string(offset) + ": " + what;
        return false;
    }

    // These three readers index the image directly, so the bytes must already have passed inside.
    uint8_t u8(uint64_t offset) const { return bytes[offset]; }
    uint16_t u16(uint64_t offset) const { return readU16(bytes + offset); }
    uint32_t u32(uint64_t offset) const { return readU32(bytes + offset); }

    bool checkHeader(uint32_t& headerSize);
    // On entry pos is the block's first byte. On success it is the first byte after the block;
    // after a failure it may stand partway and must not be used to go on.
    bool checkPattern(int index, int channelCount, uint64_t& pos);
    bool checkInstrument(int index, uint64_t& pos);
    bool checkEnvelope(const std::string& where, uint64_t bodyAt, const char* name, size_t countAt,
                       size_t sustainAt, size_t flagsAt);
};

// Hands headerSize back through the reference because the first pattern starts there. The value is
// meaningful only when the result is true.
bool ModuleWalker::checkHeader(uint32_t& headerSize) {
    const std::string where = "module header";
    if (!inside(where, header::kHeaderSize, 4, "headerSize")) return false;
    headerSize = u32(header::kHeaderSize);
    // The lower limit of 11 puts every fixed field, up to offset 10, within headerSize. Once the
    // next test shows that headerSize bytes are present, those fields can be read without further
    // bounds tests.
    if (headerSize < header::kMinSize || headerSize > header::kMaxSize)
        return fail(where, header::kHeaderSize,
                    "headerSize " + to_string(headerSize) + " (allowed: " + to_string(header::kMinSize) + ".." +
                        to_string(header::kMaxSize) + ")");
    if (!inside(where, 0, headerSize, "the header of headerSize " + to_string(headerSize))) return false;

    const uint8_t songLength = u8(header::kSongLength);
    const uint8_t restartPosition = u8(header::kRestartPosition);
    const uint8_t channelCount = u8(header::kChannelCount);
    const uint8_t patternCount = u8(header::kPatternCount);
    // Zero has to be refused before the restart test, whose message prints songLength - 1 as the
    // upper limit.
    if (songLength == 0) return fail(where, header::kSongLength, "songLength 0 (allowed: 1..255)");
    if (restartPosition >= songLength)
        return fail(where, header::kRestartPosition,
                    "restartPosition " + to_string(restartPosition) + " is not below songLength " +
                        to_string(songLength) + " (allowed: 0.." + to_string(songLength - 1) + ")");
    if (channelCount < 1 || channelCount > header::kMaxChannels)
        return fail(where, header::kChannelCount,
                    "channelCount " + to_string(channelCount) + " (allowed: 1.." + to_string(header::kMaxChannels) +
                        ")");

    // Positions the order table does not cover read as pattern 0.
    const uint32_t carried = headerSize - header::kOrderTable;
    // Only the first songLength positions are checked; further table entries may hold anything.
    // With headerSize 13 the table carries 2 entries, so for songLength 4 the positions 2 and 3
    // count as pattern 0.
    for (uint32_t i = 0; i < songLength; ++i) {
        const uint8_t entry = i < carried ? u8(header::kOrderTable + i) : 0;
        // As songLength is at least 1, a patternCount of 0 always fails here: even entry 0 is not
        // below it.
        if (entry < patternCount) continue;
        const std::string what = "pattern " + to_string(entry) + " (allowed: below patternCount " +
                                 to_string(patternCount) + ")";
        // A position past the table has no byte in the image, so only carried entries can be
        // reported with an offset.
        if (i < carried) return fail("order position " + to_string(i), header::kOrderTable + i, "entry " + what);
        error = "order position " + to_string(i) + " (beyond the " + to_string(carried) +
                "-entry order table, read as 0): entry " + what;
        return false;
    }
    return true;
}

bool ModuleWalker::checkPattern(int index, int channelCount, uint64_t& pos) {
    const std::string where = "pattern " + to_string(index);
    if (!inside(where, pos, pattern::kHeadBytes, "the pattern header")) return false;
    // Widened to int before the addition, so a stored 255 gives 256 rows instead of wrapping to 0;
    // a stored 63 gives 64.
    const int rows = u8(pos + pattern::kRowsMinusOne) + 1;
    const uint16_t packedSize = u16(pos + pattern::kPackedSize);
    pos += pattern::kHeadBytes;  // the header length field is not read
    if (packedSize == 0) return true;
    // The packed size serves only to mark an empty pattern; the cells' end is found by decoding.
    for (int row = 0; row < rows; ++row) {
        for (int channel = 0; channel < channelCount; ++channel) {
            const std::string cellWhere = where + " row " + to_string(row) + " channel " + to_string(channel);
            // The first byte alone tells how long the cell is, so it is tested by itself before
            // the whole cell is.
            if (!inside(cellWhere, pos, 1, "the cell")) return false;
            const uint8_t first = u8(pos);
            const bool masked = (first & cell::kMask) != 0;
            // For example, first byte 0x83 has the mask bit and field bits 0 and 1 set, which
            // makes 3 bytes: mask, note and instrument.
            const uint64_t length = packed::cellBytes(first);
            if (!inside(cellWhere, pos, length, masked ? "the cell with mask " + to_string(first) : "the 5-byte cell"))
                return false;
            // Used only for the error text. A masked cell without a note decodes to note 0 and
            // passes, so whenever this offset is reported a note byte really is there.
            const uint64_t noteAt = masked ? pos + 1 : pos;
            const uint8_t note = packed::decodeCell(bytes + pos).note;
            pos += length;
            // Instrument bytes above 128 are fine: the reader takes them as no instrument.
            if (note > cell::kMaxNote)
                return fail(cellWhere, noteAt,
                            "note " + to_string(note) + " (allowed: 0.." + to_string(cell::kMaxNote) + ")");
        }
    }
    return true;
}

// One envelope of the instrument body at `body`: point count, and its three point indexes while
// the envelope is on (the loader switches one with fewer than 2 points off).
// The sustain, loop start and loop end indexes follow one another in both envelopes.
bool ModuleWalker::checkEnvelope(const std::string& where, uint64_t bodyAt, const char* name, size_t countAt,
                                 size_t sustainAt, size_t flagsAt) {
    const std::string envelope = name;
    const uint8_t count = u8(bodyAt + countAt);
    // Tested before the on/off flag, so a count above 12 is refused even for an envelope that is
    // switched off.
    if (count > body::kEnvelopePoints)
        return fail(where, bodyAt + countAt,
                    envelope + "PointCount " + to_string(count) + " (allowed: 0.." + to_string(body::kEnvelopePoints) +
                        ")");
    // Bit 0 of the flags switches the envelope on. When it is off, or there are fewer than 2
    // points, the three indexes may hold any value.
    if (!(u8(bodyAt + flagsAt) & 1) || count < 2) return true;
    static const char* const indexNames[3] = {"SustainPoint", "LoopStart", "LoopEnd"};
    for (int k = 0; k < 3; ++k) {
        // The step by k relies on the body layout: 194, 195, 196 for volume and 197, 198, 199 for
        // panning. With 5 points, indexes 0 to 4 pass.
        const uint8_t value = u8(bodyAt + sustainAt + k);
        if (value < count) continue;
        return fail(where, bodyAt + sustainAt + k,
                    envelope + indexNames[k] + " " + to_string(value) + " is not below " + envelope +
                        "PointCount " + to_string(count) + " (allowed: below the point count while the " +
                        envelope + " envelope is on)");
    }
    return true;
}

bool ModuleWalker::checkInstrument(int index, uint64_t& pos) {
    // Numbered from 1, as trackers, pxm pack and pxm info show them.
    const std::string where = "instrument " + to_string(index + 1);
    // Kept apart because pos moves on to the sample headers, while the block's own fields are
    // still addressed from its start.
    const uint64_t block = pos;
    if (!inside(where, block, instrument::kHeadBytes, "headerSize and sampleCount")) return false;
    const uint32_t headerSize = u32(block + instrument::kHeaderSize);
    const uint16_t sampleCount = u16(block + instrument::kSampleCount);
    if (sampleCount == 0) {
        // Nothing else of the block is read; it only has to lie inside the image.
        if (!inside(where, block, headerSize, "the block of headerSize " + to_string(headerSize))) return false;
        pos = block + headerSize;
        return true;
    }
    // This limit also keeps the index into the fixed sampleHeaders array below its 16 entries, so
    // it must come before the header pass.
    if (sampleCount > instrument::kMaxSamples)
        return fail(where, block + instrument::kSampleCount,
                    "sampleCount " + to_string(sampleCount) + " (allowed: 0.." + to_string(instrument::kMaxSamples) +
                        ")");

    const uint64_t bodyAt = block + instrument::kBody;
    // The body's 208 bytes are tested from their fixed place in the block, whatever headerSize
    // says; headerSize only decides where the sample headers begin.
    if (!inside(where, bodyAt, body::kBytes, "the instrument body")) return false;
    if (!checkEnvelope(where, bodyAt, "volume", body::kVolumePointCount, body::kVolumeSustainPoint,
                       body::kVolumeEnvelopeFlags))
        return false;
    if (!checkEnvelope(where, bodyAt, "panning", body::kPanningPointCount, body::kPanningSustainPoint,
                       body::kPanningEnvelopeFlags))
        return false;
    const uint16_t fadeout = u16(bodyAt + body::kFadeout);
    // Doubling the largest allowed value gives 65534, which still fits in 16 bits.
    if (fadeout > body::kMaxFadeout)
        return fail(where, bodyAt + body::kFadeout,
                    "fadeout " + to_string(fadeout) + " (allowed: 0.." + to_string(body::kMaxFadeout) + ")");

    // Header pass, then chunk pass, as the loader reads them.
    uint64_t sampleHeaders[instrument::kMaxSamples];
    // The sum may lie far past the image. It is not read until the first sample header has been
    // tested by inside.
    pos = block + headerSize;
    for (int j = 0; j < sampleCount; ++j, pos += sample::kBytes) {
        const std::string sampleWhere = where + " sample " + to_string(j);
        if (!inside(sampleWhere, pos, sample::kBytes, "the sample header")) return false;
        // The chunks come after the last header, so each header's offset is remembered for the
        // second pass.
        sampleHeaders[j] = pos;
        // Loop fields of a sample with data are left to the second pass, because their limit is
        // the frame count stored in the chunk.
        if (u32(pos + sample::kLength) != 0) continue;
        // Kept unconverted by the loader: it must be silent as it stands.
        const uint32_t loopStart = u32(pos + sample::kLoopStart);
        const uint32_t loopEnd = u32(pos + sample::kLoopEnd);
        const uint8_t type = u8(pos + sample::kType);
        if (loopStart != 0)
            return fail(sampleWhere, pos + sample::kLoopStart,
                        "loopStart " + to_string(loopStart) + " in a sample of length 0 (allowed: 0)");
        if (loopEnd != 0)
            return fail(sampleWhere, pos + sample::kLoopEnd,
                        "loopEnd " + to_string(loopEnd) + " in a sample of length 0 (allowed: 0)");
        // The value 6 covers bits 1 and 2. Bit 0 alone is accepted, so type 1 passes with length
        // 0.
        if (type & 6)
            return fail(sampleWhere, pos + sample::kType,
                        "type " + to_string(type) + " in a sample of length 0 (allowed: bits 1 and 2 clear)");
    }
    // Here pos stands just after the last sample header, where the first chunk begins. Samples of
    // length 0 have no chunk and leave pos where it is.
    for (int j = 0; j < sampleCount; ++j) {
        const uint64_t headerAt = sampleHeaders[j];
        const uint32_t length = u32(headerAt + sample::kLength);
        if (length == 0) continue;
        const std::string sampleWhere = where + " sample " + to_string(j);
        const uint64_t chunkAt = pos;
        // With at least 11 bytes of length, the following bounds test of the whole chunk also
        // covers the head fields read after it.
        if (length < chunk::kHeadBytes)
            return fail(sampleWhere, headerAt + sample::kLength,
                        "length " + to_string(length) + " is shorter than the 11-byte chunk head (allowed: 11 or more)");
        if (!inside(sampleWhere, chunkAt, length, "the chunk of length " + to_string(length))) return false;
        const uint32_t decodedBytes = u32(chunkAt + chunk::kDecodedBytes);
        const uint32_t sourceBytes = u32(chunkAt + chunk::kSourceBytes);
        const uint8_t codecIndex = u8(chunkAt + chunk::kCodecIndex);
        const Codec codec = static_cast<Codec>(codecIndex);
        // Comes before decodedBytesFor, so that the size calculation is only asked about a known
        // codec.
        if (!isCodec(codec))
            return fail(sampleWhere, chunkAt + chunk::kCodecIndex,
                        "codecIndex " + to_string(codecIndex) + " (allowed: 0.." + to_string(kCodecCount - 1) + ")");
        // Added in 64 bits because sourceBytes can be near the 32-bit limit, where 11 more would
        // wrap to a small number. For length 20, up to 9 source bytes fit; with fewer, the spare
        // bytes are skipped.
        if (chunk::kHeadBytes + uint64_t{sourceBytes} > length)
            return fail(sampleWhere, chunkAt + chunk::kSourceBytes,
                        "sourceBytes " + to_string(sourceBytes) + " does not fit in the chunk of length " +
                            to_string(length) + " (allowed: 11 + sourceBytes <= length)");
        // Decoded frames are 16-bit, so two bytes make one frame.
        if (decodedBytes % 2 != 0)
            return fail(sampleWhere, chunkAt + chunk::kDecodedBytes,
                        "decodedBytes " + to_string(decodedBytes) + " is odd (allowed: even)");
        const uint64_t expected = decodedBytesFor(codec, sourceBytes);
        // Must match exactly, since the decoder sizes its output buffer from decodedBytes.
        if (decodedBytes != expected)
            return fail(sampleWhere, chunkAt + chunk::kDecodedBytes,
                        "decodedBytes " + to_string(decodedBytes) + " is not what codec " + to_string(codecIndex) +
                            " gives for " + to_string(sourceBytes) + " source bytes (allowed: " +
                            to_string(expected) + ")");
        // The loop fields of a sample without a loop carry nothing.
        const uint8_t type = u8(headerAt + sample::kType);
        if (type & sample::kLoopBits) {
            const uint32_t frames = decodedBytes / 2;
            const uint32_t loopStart = u32(headerAt + sample::kLoopStart);
            const uint32_t loopEnd = u32(headerAt + sample::kLoopEnd);
            // Tested before the equality case below, which then only has to catch an empty loop.
            if (loopStart > loopEnd)
                return fail(sampleWhere, headerAt + sample::kLoopStart,
                            "loopStart " + to_string(loopStart) + " is past loopEnd " + to_string(loopEnd) +
                                " (allowed: loopStart <= loopEnd <= frames)");
            // The loop end is one past the last looped frame, so it may equal the frame count.
            // With decodedBytes 200 there are 100 frames: loopEnd 100 passes and 101 is refused.
            if (loopEnd > frames)
                return fail(sampleWhere, headerAt + sample::kLoopEnd,
                            "loopEnd " + to_string(loopEnd) + " is past the sample's " + to_string(frames) +
                                " frames (allowed: loopStart <= loopEnd <= frames)");
            if (loopEnd == loopStart)
                return fail(sampleWhere, headerAt + sample::kLoopEnd,
                            "loopEnd " + to_string(loopEnd) + " equals loopStart in a looping sample of type " +
                                to_string(type) + " (allowed: loopEnd > loopStart)");
        }
        // Advances by the stored chunk length, not by the source bytes, so any padding after the
        // stream is stepped over.
        pos = chunkAt + length;
    }
    return true;
}

}  // namespace

std::string checkModule(const uint8_t* bytes, size_t size) {
    // Size is looked at before the pointer, so a null image of size 0 is reported as empty.
    if (size == 0) return "an empty file (0 bytes), not a module";
    if (bytes == nullptr) return "no module image (null)";
    // An XM given where a packed module belongs: say so, rather than misread its text as sizes.
    static constexpr char kXmId[] = "Extended Module: ";
    // The minus 1 leaves out the terminating zero, so 17 characters are compared. The size test
    // comes first and keeps memcmp from reading past a shorter image.
    if (size >= sizeof kXmId - 1 && std::memcmp(bytes, kXmId, sizeof kXmId - 1) == 0)
        return "this is an XM, not a packed module; pack it first (pxm pack SONG.xm -o SONG.pxm)";
    ModuleWalker walker{bytes, size, {}};
    uint32_t headerSize = 0;
    if (!walker.checkHeader(headerSize)) return walker.error;
    // Can be read straight from the image only because checkHeader has succeeded.
    const int channelCount = bytes[header::kChannelCount];
    const int patternCount = bytes[header::kPatternCount];
    const int instrumentCount = bytes[header::kInstrumentCount];
    // One offset runs through all patterns and then all instruments. Blocks carry no directory of
    // positions, so neither the order of the loops nor a step can be changed without misreading
    // what follows.
    uint64_t pos = headerSize;
    for (int i = 0; i < patternCount; ++i)
        if (!walker.checkPattern(i, channelCount, pos)) return walker.error;
    for (int i = 0; i < instrumentCount; ++i)
        if (!walker.checkInstrument(i, pos)) return walker.error;
    // Every successful step leaves pos at or before the end of the image, so size - pos cannot
    // wrap in the message.
    if (pos != size)
        return "end of module at offset " + to_string(pos) + ": " + to_string(size - pos) +
               " trailing bytes after the last instrument (allowed: none)";
    return {};
}

}  // namespace gf
