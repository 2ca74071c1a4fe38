#include <cstdio>
#include <string>

#include "song/module_check.h"
#include "tools/image_compress/compress_image.h"
#include "tools/pack/file_io.h"
#include "tools/pack/module_description.h"
#include "tools/pxm/commands.h"

namespace gf::pxm {

int runInfo(const Args& args) {
    std::string path;
    bool rows = false;
    for (const std::string& a : args) {
        if (a == "--rows") {
            rows = true;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "pxm info: unknown option '%s'\nusage: pxm info MODULE [--rows]\n", a.c_str());
            return 2;
        } else if (path.empty()) {
            path = a;
        } else {
            std::fprintf(stderr, "pxm info: more than one module given\nusage: pxm info MODULE [--rows]\n");
            return 2;
        }
    }
    if (path.empty()) {
        std::fprintf(stderr, "usage: pxm info MODULE [--rows]\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!tools::readWholeFile(path, bytes, error)) {
        std::fprintf(stderr, "pxm info: %s\n", error.c_str());
        return 1;
    }
    const std::string text = tools::describeModule(bytes.data(), bytes.size(), rows);
    std::fwrite(text.data(), 1, text.size(), stdout);
    // A module that breaks a limit is described, but the status says so.
    if (!checkModule(bytes.data(), bytes.size()).empty()) return 1;
    std::printf("Inside a player: %zu bytes (compressed)\n", tools::compressedImageBytes(bytes));
    return 0;
}

}  // namespace gf::pxm
