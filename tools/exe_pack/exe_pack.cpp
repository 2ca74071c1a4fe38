#include "tools/exe_pack/exe_pack.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>

#include <lzma.h>

#include "platform/call_transform.h"
#include "platform/lzma_unpack.h"

namespace gf::tools {
namespace {

// PE32+ offsets (Microsoft's PE format): from the optional header's start.
constexpr size_t kOptionalMagic = 0, kSizeOfCode = 4, kSizeOfInitialized = 8, kSizeOfUninitialized = 12,
                 kEntryPoint = 16, kBaseOfCode = 20, kImageBase = 24, kSectionAlignment = 32,
                 kFileAlignment = 36, kSizeOfImage = 56, kSizeOfHeaders = 60, kDirectoryCount = 108,
                 kDirectories = 112;
constexpr uint16_t kPe32PlusMagic = 0x20b;
// Section characteristics: code, zero-filled data; executable, readable, writable.
constexpr uint32_t kCode = 0x20, kUninitialized = 0x80, kExecute = 0x20000000, kRead = 0x40000000,
                   kWrite = 0x80000000;
constexpr size_t kSectionHeaderBytes = 40;

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
uint16_t u16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }
uint64_t u64(const std::vector<uint8_t>& b, size_t at) { return u32(b, at) | uint64_t{u32(b, at + 4)} << 32; }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t alignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

struct Section {
    std::string name;
    size_t header = 0;  // offset of its header in the file
    uint32_t virtualSize = 0, address = 0, rawSize = 0, rawOffset = 0;
};

PackedProgram refuse(std::string error) {
    PackedProgram result;
    result.error = std::move(error);
    return result;
}

std::string hex(uint64_t value) {
    char text[24];
    std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
    return text;
}

// The properties of the entry's decoder and the size before the stream: no end mark.
void setStreamProperties(lzma_options_lzma& options, uint32_t size) {
    options.lc = kGfLzmaLc;
    options.lp = kGfLzmaLp;
    options.pb = kGfLzmaPb;
    options.dict_size = std::max<uint32_t>(LZMA_DICT_SIZE_MIN, size);
    options.ext_flags = 0;
    options.ext_size_low = size;
    options.ext_size_high = 0;
}

}  // namespace

std::vector<uint8_t> compressProgram(const std::vector<uint8_t>& bytes) {
    if (bytes.empty() || bytes.size() > kMaxProgramBytes) return {};
    // The smallest of a few match finders and match lengths at liblzma's strongest setting: the
    // optimal parse is a heuristic, and on the program the longest matches are not always best
    // (docs/windows-program.md). A program of this size takes a second or two for all.
    std::vector<uint8_t> best;
    for (const lzma_match_finder finder : {LZMA_MF_BT2, LZMA_MF_BT3, LZMA_MF_BT4, LZMA_MF_HC4}) {
        for (const uint32_t niceLength : {32u, 64u, 96u, 128u, 192u, 273u}) {
            lzma_options_lzma options;
            if (lzma_lzma_preset(&options, 9 | LZMA_PRESET_EXTREME)) return {};
            setStreamProperties(options, static_cast<uint32_t>(bytes.size()));
            options.nice_len = niceLength;
            options.mf = finder;
            options.depth = 0;
            const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
            std::vector<uint8_t> stream(4 + bytes.size() + bytes.size() / 2 + 1024);
            put32(stream, 0, static_cast<uint32_t>(bytes.size()));
            size_t written = 4;
            if (lzma_raw_buffer_encode(filters, nullptr, bytes.data(), bytes.size(), stream.data(), &written,
                                       stream.size()) != LZMA_OK)
                return {};
            stream.resize(written);
            if (best.empty() || stream.size() < best.size()) best = std::move(stream);
        }
    }
    return best;
}

std::vector<uint8_t> unpackProgram(const std::vector<uint8_t>& stream, std::string& error) {
    if (stream.size() < 4 + 5) {
        error = "a stream of " + std::to_string(stream.size()) + " bytes is shorter than its header";
        return {};
    }
    const uint32_t size = u32(stream, 0);
    if (size == 0 || size > kMaxProgramBytes) {
        error = "a program of " + std::to_string(size) + " bytes (1 to " + std::to_string(kMaxProgramBytes) + ")";
        return {};
    }
    lzma_options_lzma options{};
    setStreamProperties(options, size);
    const lzma_filter filters[] = {{LZMA_FILTER_LZMA1EXT, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    std::vector<uint8_t> bytes(size);
    size_t in = 4, out = 0;
    const lzma_ret result = lzma_raw_buffer_decode(filters, nullptr, stream.data(), &in, stream.size(), bytes.data(), &out, size);
    if (result != LZMA_OK || out != size || in != stream.size()) {
        error = result != LZMA_OK ? "the LZMA stream is corrupt (liblzma error " + std::to_string(result) + ")"
                : out != size     ? "the LZMA stream ends after " + std::to_string(out) + " of " + std::to_string(size) + " bytes"
                                  : "bytes after the LZMA stream";
        return {};
    }
    return bytes;
}

bool readPackMarks(const std::string& mapText, PackMarks& marks, std::string& error) {
    const std::pair<const char*, uint64_t*> names[] = {
        {"__gf_unpacked_start__", &marks.unpackedStart},
        {"__gf_code_end__", &marks.codeEnd},
        {"__gf_packed__", &marks.packed},
        {"__gf_program_imports__", &marks.imports},
        {"__gf_program_iat__", &marks.addresses},
        {"__gf_program_names__", &marks.names},
        {"__gf_program_imports_end__", &marks.importsEnd},
    };
    for (const auto& [name, value] : names) {
        // "                0x0000000140001000                __gf_unpacked_start__ = ."
        const std::regex line(std::string(R"((^|\n)\s+0x([0-9a-f]{1,16})\s+)") + name + R"(\s+=)");
        std::smatch found;
        if (!std::regex_search(mapText, found, line)) {
            error = std::string("the link map does not set ") + name;
            return false;
        }
        *value = std::stoull(found[2].str(), nullptr, 16);
    }
    return true;
}

std::vector<uint8_t> importNameList(const std::vector<ImportLibrary>& libraries) {
    std::vector<uint8_t> list;
    const auto add = [&](const std::string& name) {
        list.insert(list.end(), name.begin(), name.end());
        list.push_back(0);
    };
    for (const ImportLibrary& library : libraries) {
        add(library.name);
        for (const std::string& function : library.functions) add(function);
        list.push_back(0);
    }
    list.push_back(0);
    return list;
}

void transformCalls(std::vector<uint8_t>& bytes, size_t codeBytes, bool forward) {
    gfTransformCalls(bytes.data(), std::min(codeBytes, bytes.size()), forward ? 1 : 0);
}

PackedProgram packProgram(const std::vector<uint8_t>& program, const PackMarks& marks) {
    if (program.size() < 0x40 || program[0] != 'M' || program[1] != 'Z') return refuse("not a Windows program (no MZ header)");
    const size_t pe = u32(program, 0x3c);
    if (pe > program.size() || program.size() - pe < 24 || std::memcmp(&program[pe], "PE\0\0", 4) != 0)
        return refuse("no PE header at " + hex(pe));
    const uint16_t sectionCount = u16(program, pe + 6);
    const uint16_t optionalBytes = u16(program, pe + 20);
    const size_t opt = pe + 24;
    if (optionalBytes < kDirectories || program.size() - opt < optionalBytes) return refuse("optional header cut short");
    if (u16(program, opt + kOptionalMagic) != kPe32PlusMagic) return refuse("not a 64-bit (PE32+) program");
    const size_t table = opt + optionalBytes;
    if (sectionCount != 2) return refuse(std::to_string(sectionCount) + " sections; the layout has two, .unp and .image");
    if (program.size() - table < sectionCount * kSectionHeaderBytes) return refuse("section table cut short");
    const uint32_t fileAlignment = u32(program, opt + kFileAlignment);
    const uint32_t sectionAlignment = u32(program, opt + kSectionAlignment);
    const uint32_t headerBytes = u32(program, opt + kSizeOfHeaders);
    const uint64_t imageBase = u64(program, opt + kImageBase);
    if (fileAlignment == 0 || (fileAlignment & (fileAlignment - 1)) != 0 || sectionAlignment < fileAlignment)
        return refuse("file alignment " + std::to_string(fileAlignment) + " with section alignment " +
                      std::to_string(sectionAlignment));
    if (headerBytes < table + sectionCount * kSectionHeaderBytes || headerBytes > program.size())
        return refuse("headers of " + std::to_string(headerBytes) + " bytes do not hold the section table");

    Section sections[2];
    for (size_t i = 0; i < 2; ++i) {
        Section& s = sections[i];
        s.header = table + i * kSectionHeaderBytes;
        s.name.assign(reinterpret_cast<const char*>(&program[s.header]), strnlen(reinterpret_cast<const char*>(&program[s.header]), 8));
        s.virtualSize = u32(program, s.header + 8);
        s.address = u32(program, s.header + 12);
        s.rawSize = u32(program, s.header + 16);
        s.rawOffset = u32(program, s.header + 20);
        if (s.rawOffset > program.size() || program.size() - s.rawOffset < s.rawSize)
            return refuse("section " + s.name + ": its bytes (" + std::to_string(s.rawSize) + " at " + hex(s.rawOffset) +
                          ") run past the end of the file");
    }
    Section& unp = sections[0];
    Section& image = sections[1];
    if (unp.name != ".unp" || image.name != ".image")
        return refuse("sections " + unp.name + ", " + image.name + "; the layout has .unp, then .image");
    if (image.address < alignUp(unp.address + unp.virtualSize, sectionAlignment))
        return refuse(".image at " + hex(image.address) + " overlaps .unp");
    if (marks.unpackedStart != imageBase + unp.address + kUnpackedLead)
        return refuse("__gf_unpacked_start__ " + hex(marks.unpackedStart) + " is not " + std::to_string(kUnpackedLead) +
                      " bytes into .unp, " + hex(imageBase + unp.address + kUnpackedLead));
    if (marks.packed != imageBase + image.address + image.virtualSize)
        return refuse("__gf_packed__ " + hex(marks.packed) + " is not the end of .image, " +
                      hex(imageBase + image.address + image.virtualSize) + ": something follows it");
    if (marks.codeEnd < marks.unpackedStart || marks.codeEnd - marks.unpackedStart > unp.virtualSize - kUnpackedLead)
        return refuse("__gf_code_end__ " + hex(marks.codeEnd) + " is outside .unp");
    if (image.rawSize < image.virtualSize) return refuse(".image holds fewer bytes than it uses");
    const uint32_t entry = u32(program, opt + kEntryPoint);
    if (entry < image.address || entry >= image.address + image.virtualSize)
        return refuse("the entry point " + hex(entry) + " is not in .image: it would run before the program is unpacked");
    // Nothing the loader reads may be in the part it does not load.
    const uint32_t directories = u32(program, opt + kDirectoryCount);
    if (directories > (optionalBytes - kDirectories) / 8) return refuse("more data directories than the header holds");
    for (uint32_t d = 0; d < directories; ++d) {
        const uint32_t rva = u32(program, opt + kDirectories + 8 * d);
        const uint32_t bytes = u32(program, opt + kDirectories + 8 * d + 4);
        if (rva == 0 && bytes == 0) continue;
        if (rva < image.address || rva - image.address > image.virtualSize || bytes > image.virtualSize - (rva - image.address))
            return refuse("data directory " + std::to_string(d) + " (" + hex(rva) + ", " + std::to_string(bytes) +
                          " bytes) is not in .image");
    }

    // The program's imports, as the entry binds them: descriptors up to one without a name, each
    // with its address table up to a zero entry, every entry a name's place (no ordinal). The
    // tables follow each other from __gf_program_iat__, in the descriptors' order, and the names
    // lie between __gf_program_names__ and __gf_program_imports_end__, after them.
    std::vector<ImportLibrary> libraries;
    {
        const uint64_t start = imageBase + unp.address, end = start + std::min(unp.virtualSize, unp.rawSize);
        const auto inUnp = [&](uint64_t address, uint64_t bytes) { return address >= start && address <= end && bytes <= end - address; };
        const auto at = [&](uint64_t address) { return unp.rawOffset + static_cast<size_t>(address - start); };
        if (!inUnp(marks.imports, 20)) return refuse("__gf_program_imports__ " + hex(marks.imports) + " is outside .unp");
        if (marks.imports < marks.unpackedStart || marks.addresses < marks.imports || marks.names < marks.addresses || marks.importsEnd < marks.names ||
            !inUnp(marks.imports, marks.importsEnd - marks.imports))
            return refuse("the import marks (descriptors " + hex(marks.imports) + ", address tables " + hex(marks.addresses) +
                          ", names " + hex(marks.names) + " to " + hex(marks.importsEnd) + ") are out of order or outside .unp");
        // A name that is not empty and ends with its zero inside the names.
        const auto nameAt = [&](uint64_t address, std::string& name) {
            if (address < marks.names || address >= marks.importsEnd) return false;
            const auto* first = reinterpret_cast<const char*>(&program[at(address)]);
            const size_t room = static_cast<size_t>(marks.importsEnd - address);
            const size_t length = strnlen(first, room);
            if (length == room || length == 0) return false;
            name.assign(first, length);
            return true;
        };
        uint64_t nextTable = marks.addresses;
        for (uint64_t d = marks.imports;; d += 20) {
            if (!inUnp(d, 20) || d + 20 > marks.addresses) return refuse("the import descriptors at " + hex(marks.imports) + " run past their address tables");
            const uint32_t name = u32(program, at(d) + 12), addresses = u32(program, at(d) + 16);
            if (name == 0) break;
            ImportLibrary library;
            if (!nameAt(imageBase + name, library.name))
                return refuse("an import library's name at " + hex(name) + " is not among the names");
            if (imageBase + addresses != nextTable)
                return refuse(library.name + "'s import address table at " + hex(addresses) + " does not follow the one before, at " +
                              hex(nextTable - imageBase));
            for (uint64_t e = imageBase + addresses;; e += 8) {
                if (e + 8 > marks.names) return refuse("the import address table at " + hex(addresses) + " runs into the names");
                const uint64_t entry = u64(program, at(e));
                if (entry == 0) {
                    nextTable = e + 8;
                    break;
                }
                if (entry >> 63) return refuse("an import by ordinal at " + hex(e) + ": the entry binds names only");
                std::string function;
                if (entry > UINT32_MAX || !nameAt(imageBase + entry + 2, function))
                    return refuse("an imported name at " + hex(entry) + " is not among the names");
                library.functions.push_back(function);
            }
            libraries.push_back(std::move(library));
        }
    }
    const std::vector<uint8_t> nameList = importNameList(libraries);
    if (nameList.size() > marks.importsEnd - marks.names)
        return refuse("the list of imported names (" + std::to_string(nameList.size()) + " bytes) does not fit where the names were (" +
                      std::to_string(marks.importsEnd - marks.names) + ")");

    PackedProgram result;
    // The zeros at the start and the end of .unp are the loader's: only the bytes between them
    // are packed.
    const size_t unpBytes = std::min(unp.virtualSize, unp.rawSize);
    if (unpBytes <= kUnpackedLead) return refuse(".unp holds nothing to pack");
    std::vector<uint8_t> payload(program.begin() + unp.rawOffset + kUnpackedLead, program.begin() + unp.rawOffset + unpBytes);
    // The import tables the entry binds, as the list of their names.
    {
        const auto offset = [&](uint64_t address) { return static_cast<size_t>(address - marks.unpackedStart); };
        std::fill(payload.begin() + offset(marks.imports), payload.begin() + offset(marks.importsEnd), 0);
        std::copy(nameList.begin(), nameList.end(), payload.begin() + offset(marks.names));
    }
    while (!payload.empty() && payload.back() == 0) payload.pop_back();
    if (payload.empty()) return refuse(".unp holds nothing to pack");
    result.payloadBytes = payload.size();
    transformCalls(payload, marks.codeEnd - marks.unpackedStart, true);
    std::vector<uint8_t> compressed = compressProgram(payload);
    if (compressed.empty()) return refuse("the program's " + std::to_string(payload.size()) + " bytes could not be compressed");
    // The entry's decoder checks nothing: the stream must unpack to the program with liblzma's
    // checked decoder, and then with the entry's, in full and to the end of the stream.
    std::string unpackError;
    if (unpackProgram(compressed, unpackError) != payload) return refuse("the packed program does not unpack to itself: " + unpackError);
    std::vector<uint8_t> entryOut(payload.size());
    std::vector<unsigned short> scratch(kGfLzmaProbabilities);
    const unsigned long taken = gfLzmaUnpack(entryOut.data(), entryOut.size(), compressed.data() + 4, scratch.data());
    if (entryOut != payload || taken > compressed.size() - 4)
        return refuse("the entry's decoder does not unpack the packed program to itself");
#if GF_LZMA_UNPACK_SMALL
    // The form the entry runs, written out for x86-64: on this machine too, with a zero byte
    // before its output as in .unp, and nothing written past its end (a match is at most 273).
    std::vector<uint8_t> smallOut(1 + payload.size() + 273, 0x5a);
    smallOut[0] = 0;
    if (gfLzmaUnpackSmall(smallOut.data() + 1, payload.size(), compressed.data() + 4, scratch.data()) !=
            compressed.data() + 4 + taken ||
        !std::equal(payload.begin(), payload.end(), smallOut.begin() + 1) ||
        std::any_of(smallOut.begin() + 1 + payload.size(), smallOut.end(), [](uint8_t b) { return b != 0x5a; }))
        return refuse("the entry's x86-64 decoder does not unpack the packed program to itself");
#endif
    result.streamBytes = compressed.size();

    // The file: the headers, then .image's bytes and the stream.
    const uint32_t imageUsed = image.virtualSize + static_cast<uint32_t>(compressed.size());
    const uint32_t imageRaw = alignUp(imageUsed, fileAlignment);
    std::vector<uint8_t> file(program.begin(), program.begin() + headerBytes);
    file.resize(alignUp(headerBytes, fileAlignment), 0);
    const uint32_t imageOffset = static_cast<uint32_t>(file.size());
    file.insert(file.end(), program.begin() + image.rawOffset, program.begin() + image.rawOffset + image.virtualSize);
    file.insert(file.end(), compressed.begin(), compressed.end());
    file.resize(imageOffset + imageRaw, 0);
    result.paddingBytes = imageRaw - imageUsed;

    // .unp: zero-filled, nothing in the file; .image: its bytes where they now are.
    put32(file, unp.header + 16, 0);
    put32(file, unp.header + 20, 0);
    put32(file, unp.header + 36, kUninitialized | kExecute | kRead | kWrite);
    put32(file, image.header + 8, imageUsed);
    put32(file, image.header + 16, imageRaw);
    put32(file, image.header + 20, imageOffset);
    // Nothing writes .image but the loader, which makes its import address table writable itself.
    put32(file, image.header + 36, kCode | kExecute | kRead);
    put32(file, opt + kSizeOfImage, alignUp(image.address + imageUsed, sectionAlignment));
    put32(file, opt + kSizeOfCode, imageRaw);
    put32(file, opt + kSizeOfInitialized, 0);
    put32(file, opt + kSizeOfUninitialized, alignUp(unp.virtualSize, fileAlignment));
    put32(file, opt + kBaseOfCode, image.address);
    result.file = std::move(file);
    return result;
}

}  // namespace gf::tools
