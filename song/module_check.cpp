#include "song/module_check.h"

#include "platform/codec.h"
#include "song/little_endian.h"

namespace gf {

namespace {

using std::to_string;

// Walks the image exactly as loadSong does, testing each read against the image's end and each
// value against the format's limits. Offsets are 64-bit so that no sum of fields can wrap.
struct ModuleWalker {
    const uint8_t* bytes;
    uint64_t size;
    std::string error;

    // True when `count` bytes at `offset` lie inside the image; otherwise records the fault.
    bool inside(const std::string& where, uint64_t offset, uint64_t count, const std::string& what) {
        if (offset <= size && count <= size - offset) return true;
        error = where + " at offset " + to_string(offset) + ": " + what + " needs " + to_string(count) +
                (count == 1 ? " byte" : " bytes") + ", but the image ends at offset " + to_string(size);
        return false;
    }

    bool fail(const std::string& where, uint64_t offset, const std::string& what) {
        error = where + " at offset " + to_string(offset) + ": " + what;
        return false;
    }

    uint8_t u8(uint64_t offset) const { return bytes[offset]; }
    uint16_t u16(uint64_t offset) const { return readU16(bytes + offset); }
    uint32_t u32(uint64_t offset) const { return readU32(bytes + offset); }

    bool checkHeader(uint32_t& headerSize);
    bool checkPattern(int index, int channelCount, uint64_t& pos);
    bool checkInstrument(int index, uint64_t& pos);
    bool checkEnvelope(const std::string& where, uint64_t body, const char* name, int countAt, int firstIndexAt,
                       int flagsAt);
};

bool ModuleWalker::checkHeader(uint32_t& headerSize) {
    const std::string where = "module header";
    if (!inside(where, 0, 4, "headerSize")) return false;
    headerSize = u32(0);
    if (headerSize < 11 || headerSize > 267)
        return fail(where, 0, "headerSize " + to_string(headerSize) + " (allowed: 11..267)");
    if (!inside(where, 0, headerSize, "the header of headerSize " + to_string(headerSize))) return false;

    const uint8_t songLength = u8(4);
    const uint8_t restartPosition = u8(5);
    const uint8_t channelCount = u8(6);
    const uint8_t patternCount = u8(7);
    if (songLength == 0) return fail(where, 4, "songLength 0 (allowed: 1..255)");
    if (restartPosition >= songLength)
        return fail(where, 5, "restartPosition " + to_string(restartPosition) + " is not below songLength " +
                                  to_string(songLength) + " (allowed: 0.." + to_string(songLength - 1) + ")");
    if (channelCount < 1 || channelCount > 32)
        return fail(where, 6, "channelCount " + to_string(channelCount) + " (allowed: 1..32)");

    // Positions the order table does not cover read as pattern 0.
    const uint32_t carried = headerSize - 11;
    for (uint32_t i = 0; i < songLength; ++i) {
        const uint8_t entry = i < carried ? u8(11 + i) : 0;
        if (entry < patternCount) continue;
        const std::string what = "pattern " + to_string(entry) + " (allowed: below patternCount " +
                                 to_string(patternCount) + ")";
        if (i < carried) return fail("order position " + to_string(i), 11 + i, "entry " + what);
        error = "order position " + to_string(i) + " (beyond the " + to_string(carried) +
                "-entry order table, read as 0): entry " + what;
        return false;
    }
    return true;
}

bool ModuleWalker::checkPattern(int index, int channelCount, uint64_t& pos) {
    const std::string where = "pattern " + to_string(index);
    if (!inside(where, pos, 7, "the pattern header")) return false;
    const int rows = u8(pos + 4) + 1;
    const uint16_t packedSize = u16(pos + 5);
    pos += 7;  // the header length field is not read
    if (packedSize == 0) return true;
    // The packed size serves only to mark an empty pattern; the cells' end is found by decoding.
    for (int row = 0; row < rows; ++row) {
        for (int channel = 0; channel < channelCount; ++channel) {
            const std::string cellWhere = where + " row " + to_string(row) + " channel " + to_string(channel);
            if (!inside(cellWhere, pos, 1, "the cell")) return false;
            const uint8_t first = u8(pos);
            uint64_t noteAt = pos;
            uint8_t note = first;
            if (first & 0x80) {
                int fields = 0;
                for (int bit = 0; bit < 5; ++bit) fields += (first >> bit) & 1;
                if (!inside(cellWhere, pos, 1 + static_cast<uint64_t>(fields),
                            "the cell with mask " + to_string(first)))
                    return false;
                noteAt = pos + 1;
                note = (first & 1) ? u8(noteAt) : 0;
                pos += 1 + static_cast<uint64_t>(fields);
            } else {
                if (!inside(cellWhere, pos, 5, "the 5-byte cell")) return false;
                pos += 5;
            }
            // Instrument bytes above 128 are fine: the reader takes them as no instrument.
            if (note > 97) return fail(cellWhere, noteAt, "note " + to_string(note) + " (allowed: 0..97)");
        }
    }
    return true;
}

// One envelope of the instrument body at `body`: point count, and its three point indexes while
// the envelope is on (the loader switches one with fewer than 2 points off).
bool ModuleWalker::checkEnvelope(const std::string& where, uint64_t body, const char* name, int countAt,
                                 int firstIndexAt, int flagsAt) {
    const std::string envelope = name;
    const uint8_t count = u8(body + countAt);
    if (count > 12)
        return fail(where, body + countAt, envelope + "PointCount " + to_string(count) + " (allowed: 0..12)");
    if (!(u8(body + flagsAt) & 1) || count < 2) return true;
    static const char* const indexNames[3] = {"SustainPoint", "LoopStart", "LoopEnd"};
    for (int k = 0; k < 3; ++k) {
        const uint8_t value = u8(body + firstIndexAt + k);
        if (value < count) continue;
        return fail(where, body + firstIndexAt + k,
                    envelope + indexNames[k] + " " + to_string(value) + " is not below " + envelope +
                        "PointCount " + to_string(count) + " (allowed: below the point count while the " +
                        envelope + " envelope is on)");
    }
    return true;
}

bool ModuleWalker::checkInstrument(int index, uint64_t& pos) {
    const std::string where = "instrument " + to_string(index);
    const uint64_t block = pos;
    if (!inside(where, block, 6, "headerSize and sampleCount")) return false;
    const uint32_t headerSize = u32(block);
    const uint16_t sampleCount = u16(block + 4);
    if (sampleCount == 0) {
        // Nothing else of the block is read; it only has to lie inside the image.
        if (!inside(where, block, headerSize, "the block of headerSize " + to_string(headerSize))) return false;
        pos = block + headerSize;
        return true;
    }
    if (sampleCount > 16)
        return fail(where, block + 4, "sampleCount " + to_string(sampleCount) + " (allowed: 0..16)");

    const uint64_t body = block + 10;
    if (!inside(where, body, 208, "the instrument body")) return false;
    if (!checkEnvelope(where, body, "volume", 192, 194, 200)) return false;
    if (!checkEnvelope(where, body, "panning", 193, 197, 201)) return false;
    const uint16_t fadeout = u16(body + 206);
    if (fadeout > 32767)
        return fail(where, body + 206, "fadeout " + to_string(fadeout) + " (allowed: 0..32767)");

    // Header pass, then chunk pass, as the loader reads them.
    uint64_t headerAt[16];
    pos = block + headerSize;
    for (int j = 0; j < sampleCount; ++j, pos += 17) {
        const std::string sampleWhere = where + " sample " + to_string(j);
        if (!inside(sampleWhere, pos, 17, "the sample header")) return false;
        headerAt[j] = pos;
        if (u32(pos) != 0) continue;
        // Kept unconverted by the loader: it must be silent as it stands.
        const uint32_t loopStart = u32(pos + 4);
        const uint32_t loopEnd = u32(pos + 8);
        const uint8_t type = u8(pos + 14);
        if (loopStart != 0)
            return fail(sampleWhere, pos + 4,
                        "loopStart " + to_string(loopStart) + " in a sample of length 0 (allowed: 0)");
        if (loopEnd != 0)
            return fail(sampleWhere, pos + 8,
                        "loopEnd " + to_string(loopEnd) + " in a sample of length 0 (allowed: 0)");
        if (type & 6)
            return fail(sampleWhere, pos + 14,
                        "type " + to_string(type) + " in a sample of length 0 (allowed: bits 1 and 2 clear)");
    }
    for (int j = 0; j < sampleCount; ++j) {
        const uint64_t header = headerAt[j];
        const uint32_t length = u32(header);
        if (length == 0) continue;
        const std::string sampleWhere = where + " sample " + to_string(j);
        const uint64_t chunk = pos;
        if (length < 11)
            return fail(sampleWhere, header,
                        "length " + to_string(length) + " is shorter than the 11-byte chunk head (allowed: 11 or more)");
        if (!inside(sampleWhere, chunk, length, "the chunk of length " + to_string(length))) return false;
        const uint32_t decodedBytes = u32(chunk);
        const uint32_t sourceBytes = u32(chunk + 4);
        const uint8_t codecIndex = u8(chunk + 8);
        const Codec codec = static_cast<Codec>(codecIndex);
        if (!isCodec(codec))
            return fail(sampleWhere, chunk + 8,
                        "codecIndex " + to_string(codecIndex) + " (allowed: 0.." + to_string(kCodecCount - 1) + ")");
        if (uint64_t{11} + sourceBytes > length)
            return fail(sampleWhere, chunk + 4,
                        "sourceBytes " + to_string(sourceBytes) + " does not fit in the chunk of length " +
                            to_string(length) + " (allowed: 11 + sourceBytes <= length)");
        if (decodedBytes % 2 != 0)
            return fail(sampleWhere, chunk, "decodedBytes " + to_string(decodedBytes) + " is odd (allowed: even)");
        const uint64_t expected = decodedBytesFor(codec, sourceBytes);
        if (decodedBytes != expected)
            return fail(sampleWhere, chunk,
                        "decodedBytes " + to_string(decodedBytes) + " is not what codec " + to_string(codecIndex) +
                            " gives for " + to_string(sourceBytes) + " source bytes (allowed: " +
                            to_string(expected) + ")");
        // The loop fields of a sample without a loop carry nothing.
        const uint8_t type = u8(header + 14);
        if (type & 3) {
            const uint32_t frames = decodedBytes / 2;
            const uint32_t loopStart = u32(header + 4);
            const uint32_t loopEnd = u32(header + 8);
            if (loopStart > loopEnd)
                return fail(sampleWhere, header + 4,
                            "loopStart " + to_string(loopStart) + " is past loopEnd " + to_string(loopEnd) +
                                " (allowed: loopStart <= loopEnd <= frames)");
            if (loopEnd > frames)
                return fail(sampleWhere, header + 8,
                            "loopEnd " + to_string(loopEnd) + " is past the sample's " + to_string(frames) +
                                " frames (allowed: loopStart <= loopEnd <= frames)");
            if (loopEnd == loopStart)
                return fail(sampleWhere, header + 8,
                            "loopEnd " + to_string(loopEnd) + " equals loopStart in a looping sample of type " +
                                to_string(type) + " (allowed: loopEnd > loopStart)");
        }
        pos = chunk + length;
    }
    return true;
}

}  // namespace

std::string checkModule(const uint8_t* bytes, size_t size) {
    if (bytes == nullptr) return "no module image (null)";
    ModuleWalker walker{bytes, size, {}};
    uint32_t headerSize = 0;
    if (!walker.checkHeader(headerSize)) return walker.error;
    const int channelCount = bytes[6];
    const int patternCount = bytes[7];
    const int instrumentCount = bytes[8];
    uint64_t pos = headerSize;
    for (int i = 0; i < patternCount; ++i)
        if (!walker.checkPattern(i, channelCount, pos)) return walker.error;
    for (int i = 0; i < instrumentCount; ++i)
        if (!walker.checkInstrument(i, pos)) return walker.error;
    if (pos != size)
        return "end of module at offset " + to_string(pos) + ": " + to_string(size - pos) +
               " trailing bytes after the last instrument (allowed: none)";
    return {};
}

}  // namespace gf
