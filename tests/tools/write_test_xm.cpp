// Writes the tests' small XM (xm_fixture.h) to a file, for the tests that run scripts on one.
#include <cstdio>

#include "tests/tools/xm_fixture.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gf_write_test_xm OUT.xm\n");
        return 2;
    }
    const std::vector<uint8_t> bytes = gf::test::writeXm(gf::test::smallXm());
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "gf_write_test_xm: cannot write %s\n", argv[1]);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
