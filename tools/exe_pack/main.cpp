// Packs the linked Windows program in place (tools/exe_pack/exe_pack.h).
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/exe_pack/exe_pack.h"
#include "tools/file_io/file_io.h"

int main(int argc, char** argv) {
    // The stream alone may also be written, for the unpacking's timing (bench/unpack_timing.cpp).
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: gf_exe_pack PROGRAM.exe PROGRAM.map [STREAM_OUT]\n");
        return 2;
    }
    std::vector<uint8_t> program, map;
    std::string error;
    if (!gf::tools::readWholeFile(argv[1], program, error) || !gf::tools::readWholeFile(argv[2], map, error)) {
        std::fprintf(stderr, "gf_exe_pack: %s\n", error.c_str());
        return 1;
    }
    gf::tools::PackMarks marks;
    if (!gf::tools::readPackMarks(std::string(map.begin(), map.end()), marks, error)) {
        std::fprintf(stderr, "gf_exe_pack: %s: %s\n", argv[2], error.c_str());
        return 1;
    }
    const gf::tools::PackedProgram packed = gf::tools::packProgram(program, marks);
    if (packed.file.empty()) {
        std::fprintf(stderr, "gf_exe_pack: %s: %s\n", argv[1], packed.error.c_str());
        return 1;
    }
    if (!gf::tools::writeWholeFile(argv[1], packed.file, error)) {
        std::fprintf(stderr, "gf_exe_pack: %s\n", error.c_str());
        return 1;
    }
    if (argc == 4) {
        const std::vector<uint8_t> stream(packed.file.end() - static_cast<std::ptrdiff_t>(packed.streamBytes + packed.paddingBytes),
                                          packed.file.end() - static_cast<std::ptrdiff_t>(packed.paddingBytes));
        if (!gf::tools::writeWholeFile(argv[3], stream, error)) {
            std::fprintf(stderr, "gf_exe_pack: %s\n", error.c_str());
            return 1;
        }
    }
    std::printf("%s: %zu bytes of program packed into %zu\n", argv[1], packed.payloadBytes, packed.streamBytes);
    return 0;
}
