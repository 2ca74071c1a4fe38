// Packs a linked Windows program (cmake/glimmerfen_win64.ld's layout) into the file the loader
// maps: the section the program runs in, `.unp`, is taken out of the file (the loader gives it
// zeros) and its bytes, calls and jumps transformed, compressed with liblzma (LZMA, the
// properties of platform/lzma_unpack.h), are appended to the section the file carries, `.image`,
// where its entry unpacks them (platform/unpack_entry_win32.c).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gf::tools {

// Where the linker put the layout's marks (absolute addresses, from the link map).
struct PackMarks {
    uint64_t unpackedStart = 0;  // __gf_unpacked_start__: kUnpackedLead bytes into `.unp`
    uint64_t codeEnd = 0;        // __gf_code_end__: the call and jump transform stops here
    uint64_t packed = 0;         // __gf_packed__: the end of `.image`, where the stream goes
    uint64_t imports = 0;        // __gf_program_imports__: the import descriptors the entry binds
    uint64_t addresses = 0;      // __gf_program_iat__: their address tables, one after another
    uint64_t names = 0;          // __gf_program_names__: their names, after the tables
    uint64_t importsEnd = 0;     // __gf_program_imports_end__: the end of the names
};

struct PackedProgram {
    std::vector<uint8_t> file;       // empty when refused
    std::string error;               // what is wrong and where, when refused
    size_t payloadBytes = 0;         // `.unp`'s bytes up to its last nonzero one
    size_t streamBytes = 0;          // what is appended: the size (4 bytes) and the LZMA stream
    size_t paddingBytes = 0;         // the zeros after it, to the file alignment
};

// The zeros `.unp` starts with, before the program: the entry's decoder takes the byte before
// its output as the first literal's context (platform/lzma_unpack.h).
inline constexpr uint32_t kUnpackedLead = 16;

// Far above any program the layout makes (the section it runs in is below 2 GiB).
inline constexpr uint32_t kMaxProgramBytes = 64u << 20;

// The packed form the entry unpacks: the size (4 bytes, little-endian), then the LZMA stream with
// no end mark. Empty for no bytes or more than kMaxProgramBytes.
std::vector<uint8_t> compressProgram(const std::vector<uint8_t>& bytes);
// Its checked inverse (liblzma's decoder): empty, with what is wrong in `error`, for a stream
// that is short, corrupt, ends early or has bytes after its end.
std::vector<uint8_t> unpackProgram(const std::vector<uint8_t>& stream, std::string& error);

// The marks named in a GNU ld link map; false with the missing name in `error`.
bool readPackMarks(const std::string& mapText, PackMarks& marks, std::string& error);

// The transform the unpacking entry undoes (platform/call_transform.h) over the first
// `codeBytes` bytes: to distances from the start when `forward`, or back.
void transformCalls(std::vector<uint8_t>& bytes, size_t codeBytes, bool forward);

// The imports the entry binds, packed as a list of names in place of their tables: for each
// library its name, then each function's name, then an empty name; an empty library name ends
// it. Every name ends with a zero byte.
struct ImportLibrary {
    std::string name;
    std::vector<std::string> functions;
};
std::vector<uint8_t> importNameList(const std::vector<ImportLibrary>& libraries);

// Packs `program`, the linked file. Refuses a file that is not a 64-bit PE program of this
// layout (the two sections, `.image` last and holding the entry and every data directory, the
// marks where the sections say), whose imports the entry could not bind (one by ordinal, a table
// outside the program or not where the marks say), or whose stream does not unpack to the
// program's bytes. The descriptors, address tables and names of the imports the entry binds are
// zeros in the packed program but for their list at `names`: the entry fills the address tables
// from it in order, each library's followed by its zero entry.
PackedProgram packProgram(const std::vector<uint8_t>& program, const PackMarks& marks);

}  // namespace gf::tools
