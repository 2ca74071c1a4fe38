// Writes the tests' small XM (xm_fixture.h) to a file, for the tests that run scripts on one; or
// the packed module of every effect (effects_module.h).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "packer/module_writer.h"
#include "tools/fixtures/effects_module.h"
#include "tools/fixtures/xm_fixture.h"

namespace {

int usage() {
    std::fprintf(stderr, "usage: gf_write_test_xm [--amiga | --noise BYTES] OUT.xm | --effects OUT.pxm\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // --amiga: the same song on the Amiga frequency table.
    // --noise BYTES: the same song with its 8-bit saw made of BYTES frames of white noise.
    if (argc != 2 && argc != 3 && argc != 4) return usage();
    gf::packer::XmModule module = gf::test::smallXm();
    bool effects = false;
    if (argc == 3) {
        effects = std::strcmp(argv[1], "--effects") == 0;
        if (std::strcmp(argv[1], "--amiga") != 0 && !effects) return usage();
        if (!effects) module = gf::test::amigaXm();
    } else if (argc == 4) {
        char* end = nullptr;
        const unsigned long bytes = std::strtoul(argv[2], &end, 10);
        if (std::strcmp(argv[1], "--noise") != 0 || *end != '\0' || bytes == 0 || bytes > (64ul << 20)) return usage();
        module = gf::test::noisyXm(bytes);
    }
    const char* path = argv[argc - 1];
    const std::vector<uint8_t> bytes =
        effects ? gf::packer::writeModule(gf::test::effectsModule()) : gf::test::writeXm(module);
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        std::fprintf(stderr, "gf_write_test_xm: cannot write %s\n", path);
        return 1;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}
