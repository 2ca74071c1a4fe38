// Refuses a packed module that fails the module check: the build runs it on the song it
// embeds, so that the program can load that song without checking it again.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "song/module_check.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gf_check_module MODULE\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "gf_check_module: cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string problem = gf::checkModule(bytes.data(), bytes.size());
    if (!problem.empty()) {
        std::fprintf(stderr, "gf_check_module: %s: %s\n", argv[1], problem.c_str());
        return 1;
    }
    return 0;
}
