/*
 * Describes one packed module on standard output and ends with 2 for a wrong command line, 1 for a
 * file that cannot be read, is an XM or breaks a limit, or for output that fails, and 0 otherwise.
 * The arguments are gone through in full before the file is opened. The bytes then pass the XM
 * test, the description and the limit check in that order.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "song/module_check.h"
#include "tools/file_io/file_io.h"
#include "tools/image_compress/compress_image.h"
#include "tools/pack/module_description.h"
#include "tools/pxm/commands.h"
#include "tools/pxm/module_input.h"

namespace gf::pxm {

int runInfo(const Args& args) {
    std::string path;
    bool pathGiven = false;
    bool rows = false;
    OptionsSeen seen;
    for (const std::string& a : args) {
        // Only words with a leading dash are noted here, so a second module name gets through and
        // is caught by pathGiven below.
        if (seen.repeated(a)) {
            std::fprintf(stderr, "pxm info: %s given twice\nusage: pxm info MODULE [--rows]\n", a.c_str());
            return 2;
        }
        if (a == "--rows") {
            rows = true;
        } else if (!a.empty() && a[0] == '-') {
            std::fprintf(stderr, "pxm info: unknown option '%s'\nusage: pxm info MODULE [--rows]\n", a.c_str());
            return 2;
        } else if (!pathGiven) {
            if (a.empty()) {
                std::fprintf(stderr, "pxm info: an empty module name\nusage: pxm info MODULE [--rows]\n");
                return 2;
            }
            path = a;
            pathGiven = true;
        } else {
            std::fprintf(stderr, "pxm info: more than one module given\nusage: pxm info MODULE [--rows]\n");
            return 2;
        }
    }
    if (!pathGiven) {
        std::fprintf(stderr, "pxm info: no module given\nusage: pxm info MODULE [--rows]\n");
        return 2;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!tools::readWholeFile(path, bytes, error)) {
        std::fprintf(stderr, "pxm info: %s\n", error.c_str());
        return 1;
    }
    if (looksLikeXm(bytes)) {
        std::fprintf(stderr, "pxm info: %s: this is an XM; pack it first (pxm pack %s -o SONG.pxm)\n", path.c_str(),
                     path.c_str());
        return 1;
    }
    const std::string text = tools::describeModule(bytes.data(), bytes.size(), rows);
    std::fwrite(text.data(), 1, text.size(), stdout);
    const std::string problem = checkModule(bytes.data(), bytes.size());
    // An empty problem means the module passed, and only then is its size inside a player worked
    // out.
    if (problem.empty()) std::printf("Inside a player: %s\n", tools::compressedImageSizeText(bytes).c_str());
    // stdout is buffered, so a full disk may show only at the flush; ferror also catches a write
    // that failed earlier.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "pxm info: writing the description failed: %s\n", std::strerror(errno));
        return 1;
    }
    // A module that breaks a limit is described, but the status says so, and the error goes to
    // standard error too.
    if (!problem.empty()) {
        std::fprintf(stderr, "pxm info: %s: %s\n", path.c_str(), problem.c_str());
        return 1;
    }
    return 0;
}

}  // namespace gf::pxm
