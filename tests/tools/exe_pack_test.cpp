// The Windows program's packer on a small PE file made here in the layout of the linker script:
// what it packs comes back as it was, the headers say what the loader must do, and a file the
// entry could not unpack or bind is refused with what and where.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/lzma_unpack.h"
#include "tools/exe_pack/exe_pack.h"

namespace gf::tools {
namespace {

constexpr uint64_t kBase = 0x140000000;
constexpr uint32_t kUnpAddress = 0x1000, kImageAddress = 0x3000;
constexpr size_t kPe = 0x40, kOpt = kPe + 24, kTable = kOpt + 240;
constexpr size_t kUnpRaw = 0x200, kUnpBytes = 0x400, kImageRaw = 0x600, kImageUsed = 0x80;
// Inside .unp: zeros (kUnpackedLead), code, then one library's import tables, then zeros.
constexpr uint32_t kCodeBytes = 0x100, kImports = 0x180;

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { b[at] = v & 0xff, b[at + 1] = v >> 8; }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) { put32(b, at, uint32_t(v)), put32(b, at + 4, uint32_t(v >> 32)); }
uint32_t get32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

struct Fixture {
    std::vector<uint8_t> file;
    PackMarks marks{kBase + kUnpAddress + kUnpackedLead,
                    kBase + kUnpAddress + kUnpackedLead + kCodeBytes,
                    kBase + kImageAddress + kImageUsed,
                    kBase + kUnpAddress + kImports,
                    kBase + kUnpAddress + kImports + 0x30,
                    kBase + kUnpAddress + kImports + 0x40,
                    kBase + kUnpAddress + kImports + 0x5b};
    // File offsets of things a case changes.
    static size_t section(int i) { return kTable + 40 * i; }
    static size_t unp(uint32_t rva) { return kUnpRaw + rva - kUnpAddress; }
};

// A program as the linker lays it out: headers, .unp's bytes (calls among the code, the import
// tables of one library with one function), .image's (the entry), the data directory of imports
// in .image.
Fixture makeProgram() {
    Fixture f;
    std::vector<uint8_t>& b = f.file;
    b.assign(kImageRaw + 0x200, 0);
    b[0] = 'M', b[1] = 'Z';
    put32(b, 0x3c, kPe);
    std::memcpy(&b[kPe], "PE\0\0", 4);
    put16(b, kPe + 4, 0x8664);
    put16(b, kPe + 6, 2);
    put16(b, kPe + 20, 240);
    put16(b, kOpt, 0x20b);
    put32(b, kOpt + 16, kImageAddress + 0x10);  // the entry
    put64(b, kOpt + 24, kBase);
    put32(b, kOpt + 32, 0x1000);
    put32(b, kOpt + 36, 0x200);
    put32(b, kOpt + 56, 0x4000);
    put32(b, kOpt + 60, 0x200);
    put32(b, kOpt + 108, 16);
    put32(b, kOpt + 112 + 8, kImageAddress);  // imports
    put32(b, kOpt + 112 + 12, 40);
    const auto sectionHeader = [&](int i, const char* name, uint32_t virtualSize, uint32_t address, uint32_t raw,
                                   uint32_t offset) {
        std::memcpy(&b[Fixture::section(i)], name, std::strlen(name));
        put32(b, Fixture::section(i) + 8, virtualSize);
        put32(b, Fixture::section(i) + 12, address);
        put32(b, Fixture::section(i) + 16, raw);
        put32(b, Fixture::section(i) + 20, offset);
        put32(b, Fixture::section(i) + 36, 0xe0000060);
    };
    sectionHeader(0, ".unp", kUnpBytes + 0x800, kUnpAddress, kUnpBytes, kUnpRaw);
    sectionHeader(1, ".image", kImageUsed, kImageAddress, 0x200, kImageRaw);
    // Code: calls and jumps to a few places, some E8 bytes inside other instructions.
    std::mt19937 random(7);
    const uint32_t code = kUnpAddress + kUnpackedLead;
    for (uint32_t i = 0; i < kCodeBytes; ++i) b[Fixture::unp(code + i)] = random() % 3 == 0 ? 0xe8 : random() & 0xff;
    b[Fixture::unp(code + kCodeBytes - 2)] = 0xe9;  // too near the end for a displacement
    // One library, one function: descriptor, null descriptor, address table, hint and name, library name.
    const uint32_t descriptor = kUnpAddress + kImports, addresses = descriptor + 0x30, name = descriptor + 0x40,
                   library = descriptor + 0x50;
    put32(b, Fixture::unp(descriptor) + 12, library);
    put32(b, Fixture::unp(descriptor) + 16, addresses);
    put64(b, Fixture::unp(addresses), name);
    std::memcpy(&b[Fixture::unp(name) + 2], "malloc", 6);
    std::memcpy(&b[Fixture::unp(library)], "msvcrt.dll", 10);
    b[Fixture::unp(library + 0x20)] = 0x5a;  // the last byte that is not zero
    for (size_t i = 0; i < kImageUsed; ++i) b[kImageRaw + i] = static_cast<uint8_t>(0x90 + i);
    return f;
}

// What the entry does: the size and the stream after .image's first bytes, unpacked with its
// decoder, calls put back.
std::vector<uint8_t> unpackLikeTheEntry(const std::vector<uint8_t>& file) {
    const uint32_t offset = get32(file, Fixture::section(1) + 20);
    std::vector<uint8_t> bytes(get32(file, offset + kImageUsed));
    std::vector<unsigned short> scratch(kGfLzmaProbabilities);
    gfLzmaUnpack(bytes.data(), bytes.size(), &file[offset + kImageUsed + 4], scratch.data());
    transformCalls(bytes, kCodeBytes, false);
    return bytes;
}

TEST(ExePack, WhatItPacksTheEntryUnpacksAsLinked) {
    const Fixture f = makeProgram();
    const PackedProgram packed = packProgram(f.file, f.marks);
    ASSERT_EQ(packed.error, "");
    // .unp up to its last byte that is not zero.
    EXPECT_EQ(packed.payloadBytes, kImports + 0x50 + 0x21 - kUnpackedLead);
    std::vector<uint8_t> expected(f.file.begin() + kUnpRaw + kUnpackedLead,
                                  f.file.begin() + kUnpRaw + kUnpackedLead + packed.payloadBytes);
    // The import tables as the list of their names, where the names were.
    const size_t tables = kImports - kUnpackedLead;
    std::fill(expected.begin() + tables, expected.begin() + tables + 0x5b, 0);
    const char list[] = "msvcrt.dll\0malloc\0\0";
    std::copy(list, list + sizeof list, expected.begin() + tables + 0x40);
    EXPECT_EQ(importNameList({{"msvcrt.dll", {"malloc"}}}), std::vector<uint8_t>(list, list + sizeof list));
    EXPECT_EQ(unpackLikeTheEntry(packed.file), expected);
    // .image's own bytes first, as linked, at the first place after the headers.
    EXPECT_EQ(get32(packed.file, Fixture::section(1) + 20), 0x200u);
    EXPECT_TRUE(std::equal(f.file.begin() + kImageRaw, f.file.begin() + kImageRaw + kImageUsed, packed.file.begin() + 0x200));
}

TEST(ExePack, TheHeadersSayWhatTheLoaderMustDo) {
    const Fixture f = makeProgram();
    const PackedProgram packed = packProgram(f.file, f.marks);
    ASSERT_EQ(packed.error, "");
    const std::vector<uint8_t>& b = packed.file;
    // .unp: nothing in the file, zero-filled, readable, writable and executable.
    EXPECT_EQ(get32(b, Fixture::section(0) + 16), 0u);
    EXPECT_EQ(get32(b, Fixture::section(0) + 20), 0u);
    EXPECT_EQ(get32(b, Fixture::section(0) + 36), 0xe0000080u);
    EXPECT_EQ(get32(b, Fixture::section(0) + 8), kUnpBytes + 0x800);
    // .image: its bytes and the stream, rounded up to the file alignment; not writable.
    const uint32_t used = get32(b, Fixture::section(1) + 8);
    EXPECT_EQ(used, kImageUsed + packed.streamBytes);
    EXPECT_EQ(get32(b, Fixture::section(1) + 16), (used + 0x1ff) / 0x200 * 0x200);
    EXPECT_EQ(get32(b, Fixture::section(1) + 36), 0x60000020u);
    EXPECT_EQ(b.size(), 0x200 + get32(b, Fixture::section(1) + 16));
    // The image's size covers the grown .image, in whole pages.
    EXPECT_EQ(get32(b, kOpt + 56), (kImageAddress + used + 0xfff) / 0x1000 * 0x1000);
}

// The entry's decoder against liblzma's stream of inputs that take each kind of packet: literals
// alone, literals after matches, short and long matches (past the longest length, 273), every
// repeated distance, distances of every slot up to a megabyte.
TEST(ExePack, TheEntrysDecoderUnpacksWhatLiblzmaPacks) {
    std::mt19937 random(3);
    std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
    inputs.push_back({"one byte", {42}});
    inputs.push_back({"zeros", std::vector<uint8_t>(70000, 0)});
    std::vector<uint8_t> noise(50000);
    for (uint8_t& b : noise) b = random() & 0xff;
    inputs.push_back({"noise", noise});
    std::vector<uint8_t> text;
    const char* words[] = {"the ", "waltz ", "of ", "glimmerfen ", "plays ", "on ", "and ", "1905 "};
    while (text.size() < 60000) for (char c : std::string(words[random() % 8])) text.push_back(static_cast<uint8_t>(c));
    inputs.push_back({"words", text});
    // Pieces copied from near and far back, some changed by a byte, with runs between.
    std::vector<uint8_t> copies(noise.begin(), noise.begin() + 4096);
    while (copies.size() < (1u << 20) + 300000) {
        const size_t from = copies.size() - 1 - random() % std::min<size_t>(copies.size() - 1, 1u << 20);
        const size_t length = 2 + random() % 600;
        for (size_t i = 0; i < length; ++i) copies.push_back(copies[from + i]);
        if (random() % 3 == 0) copies.back() ^= 0x55;
        if (random() % 5 == 0) copies.insert(copies.end(), random() % 300, static_cast<uint8_t>(random()));
    }
    inputs.push_back({"copies", copies});
    for (const auto& [name, bytes] : inputs) {
        SCOPED_TRACE(name);
        const std::vector<uint8_t> stream = compressProgram(bytes);
        ASSERT_GT(stream.size(), 4u);
        std::string error;
        EXPECT_EQ(unpackProgram(stream, error), bytes) << error;
        std::vector<uint8_t> out(bytes.size());
        std::vector<unsigned short> scratch(kGfLzmaProbabilities);
        EXPECT_EQ(gfLzmaUnpack(out.data(), out.size(), stream.data() + 4, scratch.data()), stream.size() - 4);
        EXPECT_TRUE(out == bytes);
#if GF_LZMA_UNPACK_SMALL
        // The entry's, written out for x86-64: the same bytes, the same input taken.
        // Its output has a zero byte before it (the entry's, .unp's first) and room after.
        std::vector<uint8_t> small(1 + bytes.size() + 300, 0x5a);
        small[0] = 0;
        std::vector<unsigned short> smallScratch(kGfLzmaProbabilities, 7);
        EXPECT_EQ(gfLzmaUnpackSmall(small.data() + 1, bytes.size(), stream.data() + 4, smallScratch.data()),
                  stream.data() + stream.size());
        EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), small.begin() + 1));
        EXPECT_TRUE(std::all_of(small.begin() + 1 + bytes.size(), small.end(), [](uint8_t b) { return b == 0x5a; }));
        EXPECT_EQ(smallScratch, scratch);  // every probability where the C decoder left it
#endif
    }
}

TEST(ExePack, ACheckedUnpackRefusesAStreamThatLies) {
    std::vector<uint8_t> bytes(5000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * i >> 3);
    const std::vector<uint8_t> stream = compressProgram(bytes);
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* says;
    };
    const Case cases[] = {
        {"short", [](std::vector<uint8_t>& s) { s.resize(6); }, "a stream of 6 bytes is shorter than its header"},
        {"no size", [](std::vector<uint8_t>& s) { put32(s, 0, 0); }, "a program of 0 bytes"},
        {"huge", [](std::vector<uint8_t>& s) { put32(s, 0, 0xffffffff); }, "a program of 4294967295 bytes (1 to 67108864)"},
        {"cut", [](std::vector<uint8_t>& s) { s.resize(s.size() / 2); }, "the LZMA stream"},
        {"longer size", [](std::vector<uint8_t>& s) { put32(s, 0, 5001); }, "the LZMA stream"},
        {"bytes after", [](std::vector<uint8_t>& s) { s.push_back(0); }, "bytes after the LZMA stream"},
        {"first byte", [](std::vector<uint8_t>& s) { s[4] = 1; }, "the LZMA stream is corrupt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> spoilt = stream;
        c.spoil(spoilt);
        std::string error;
        EXPECT_TRUE(unpackProgram(spoilt, error).empty());
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

TEST(ExePack, CallTransformIsUndoneExactly) {
    std::mt19937 random(11);
    for (size_t size : {0, 4, 5, 6, 9, 1000}) {
        std::vector<uint8_t> bytes(size);
        const uint8_t openers[] = {0xe8, 0xe9, 0xff, 0x15, 0x25, 0x0f, 0x84, 0x8f};
        for (uint8_t& byte : bytes) byte = random() % 3 == 0 ? openers[random() % 8] : random() & 0xff;
        const std::vector<uint8_t> original = bytes;
        transformCalls(bytes, size, true);
        transformCalls(bytes, size, false);
        EXPECT_EQ(bytes, original) << size << " bytes";
    }
    // A call, an indirect call, a conditional jump and a jump to one place 0x100 from different
    // places: once transformed each displacement is the same 0x100.
    std::vector<uint8_t> code = {0xe8, 0xfb, 0, 0, 0,         // call at 0, ends at 5
                                 0xff, 0x15, 0xf5, 0, 0, 0,   // call [rip+], ends at 11
                                 0x0f, 0x84, 0xef, 0, 0, 0,   // je, ends at 17
                                 0xe9, 0xea, 0, 0, 0,         // jmp, ends at 22
                                 0xff, 0x35, 1, 2, 3, 4};     // push [rip+]: left alone
    const std::vector<uint8_t> before = code;
    transformCalls(code, code.size(), true);
    for (size_t at : {1, 7, 13, 18}) EXPECT_EQ(get32(code, at), 0x100u) << at;
    EXPECT_TRUE(std::equal(code.begin() + 22, code.end(), before.begin() + 22));
    // A displacement that would run past the code is left alone.
    std::vector<uint8_t> cut = {0x90, 0xe8, 1, 2, 3};
    transformCalls(cut, 4, true);
    EXPECT_EQ(cut, (std::vector<uint8_t>{0x90, 0xe8, 1, 2, 3}));
}

struct Refusal {
    const char* name;
    std::function<void(Fixture&)> spoil;
    const char* says;
};

class ExePackRefuses : public testing::TestWithParam<Refusal> {};

TEST_P(ExePackRefuses, NamingWhatAndWhere) {
    Fixture f = makeProgram();
    GetParam().spoil(f);
    const PackedProgram packed = packProgram(f.file, f.marks);
    EXPECT_TRUE(packed.file.empty());
    EXPECT_NE(packed.error.find(GetParam().says), std::string::npos) << packed.error;
}

const Refusal kRefusals[] = {
    {"NotMz", [](Fixture& f) { f.file[0] = 'X'; }, "no MZ header"},
    {"Short", [](Fixture& f) { f.file.resize(0x30); }, "no MZ header"},
    {"PeOffsetPastEnd", [](Fixture& f) { put32(f.file, 0x3c, 0x7ffffff0); }, "no PE header at 0x7ffffff0"},
    {"Pe32", [](Fixture& f) { put16(f.file, kOpt, 0x10b); }, "not a 64-bit (PE32+) program"},
    {"ThreeSections", [](Fixture& f) { put16(f.file, kPe + 6, 3); }, "3 sections; the layout has two"},
    {"SectionsSwapped", [](Fixture& f) { std::memcpy(&f.file[Fixture::section(0)], ".text", 5); },
     "sections .text, .image; the layout has .unp, then .image"},
    {"SectionPastEnd", [](Fixture& f) { put32(f.file, Fixture::section(1) + 16, 0x10000); },
     "section .image: its bytes (65536 at 0x600) run past the end of the file"},
    {"Overlap", [](Fixture& f) { put32(f.file, Fixture::section(0) + 8, 0x2800); }, ".image at 0x3000 overlaps .unp"},
    {"EntryInUnp", [](Fixture& f) { put32(f.file, kOpt + 16, kUnpAddress); }, "the entry point 0x1000 is not in .image"},
    {"DirectoryInUnp", [](Fixture& f) { put32(f.file, kOpt + 112 + 8 * 9, kUnpAddress); put32(f.file, kOpt + 112 + 8 * 9 + 4, 8); },
     "data directory 9 (0x1000, 8 bytes) is not in .image"},
    {"SomethingAfterPacked", [](Fixture& f) { f.marks.packed -= 8; }, "is not the end of .image"},
    {"StartMarkElsewhere", [](Fixture& f) { f.marks.unpackedStart -= kUnpackedLead; }, "is not 16 bytes into .unp, 0x140001010"},
    {"CodeEndOutside", [](Fixture& f) { f.marks.codeEnd = kBase + 0x9000; }, "__gf_code_end__ 0x140009000 is outside .unp"},
    {"ImportByOrdinal", [](Fixture& f) { put64(f.file, Fixture::unp(kUnpAddress + kImports + 0x30), 1ull << 63 | 5); },
     "an import by ordinal at 0x1400011b0"},
    {"ImportNameOutside", [](Fixture& f) { put64(f.file, Fixture::unp(kUnpAddress + kImports + 0x30), 0x1c00); },
     "an imported name at 0x1c00 is not among the names"},
    {"LibraryNameOutside", [](Fixture& f) { f.marks.importsEnd -= 0x10; }, "an import library's name at 0x11d0 is not among the names"},
    {"ImportTableElsewhere", [](Fixture& f) { put32(f.file, Fixture::unp(kUnpAddress + kImports) + 16, 0x7000); },
     "msvcrt.dll's import address table at 0x7000 does not follow the one before, at 0x11b0"},
    {"ImportTableIntoNames", [](Fixture& f) { f.marks.names -= 8; }, "the import address table at 0x11b0 runs into the names"},
    {"ImportMarksOutOfOrder", [](Fixture& f) { f.marks.names = f.marks.addresses - 8; },
     "the import marks (descriptors 0x140001180, address tables 0x1400011b0, names 0x1400011a8 to 0x1400011db) are out of order"},
    {"ImportsMarkOutside", [](Fixture& f) { f.marks.imports = kBase; }, "__gf_program_imports__ 0x140000000 is outside .unp"},
    {"NothingToPack", [](Fixture& f) { std::fill(f.file.begin() + kUnpRaw, f.file.begin() + kUnpRaw + kUnpBytes, 0); },
     ".unp holds nothing to pack"},
};

INSTANTIATE_TEST_SUITE_P(Cases, ExePackRefuses, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(ExePack, MarksComeFromTheLinkMap) {
    const std::string map =
        " .text          0x0000000140001000     0x3db0 x.o\n"
        "                0x0000000140001000                __gf_unpacked_start__ = .\n"
        "                0x00000001400052a0                __gf_code_end__ = .\n"
        "                0x0000000140009120                __gf_program_imports__ = .\n"
        "                0x0000000140009150                __gf_program_iat__ = .\n"
        "                0x0000000140009280                __gf_program_names__ = .\n"
        "                0x0000000140009500                __gf_program_imports_end__ = .\n"
        "                0x0000000140015810                __gf_packed__ = .\n";
    PackMarks marks;
    std::string error;
    ASSERT_TRUE(readPackMarks(map, marks, error)) << error;
    EXPECT_EQ(marks.unpackedStart, 0x140001000u);
    EXPECT_EQ(marks.codeEnd, 0x1400052a0u);
    EXPECT_EQ(marks.imports, 0x140009120u);
    EXPECT_EQ(marks.addresses, 0x140009150u);
    EXPECT_EQ(marks.names, 0x140009280u);
    EXPECT_EQ(marks.importsEnd, 0x140009500u);
    EXPECT_EQ(marks.packed, 0x140015810u);
    EXPECT_FALSE(readPackMarks(map.substr(0, map.find("                0x0000000140015810")), marks, error));
    EXPECT_EQ(error, "the link map does not set __gf_packed__");
}

}  // namespace
}  // namespace gf::tools
