// Writes the tests' small XM (xm_fixture.h) to a file, for the tests that run scripts on one.
#include <cstdio>
#include <cstring>

#include "tools/fixtures/xm_fixture.h"

int main(int argc, char** argv) {
    // --amiga: the same song on the Amiga frequency table.
    const bool amiga = argc == 3 && std::strcmp(argv[1], "--amiga") == 0;
    if (argc != 2 && !amiga) {
        std::fprintf(stderr, "usage: gf_write_test_xm [--amiga] OUT.xm\n");
        return 2;
    }
    const char* path = argv[argc - 1];
    const std::vector<uint8_t> bytes = gf::test::writeXm(amiga ? gf::test::amigaXm() : gf::test::smallXm());
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "gf_write_test_xm: cannot write %s\n", path);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
