// pxm: the toolkit around the engine.
#include <cstdio>
#include <cstring>

#include "tools/file_io/file_io.h"
#include "tools/pxm/commands.h"

namespace {

// The caller picks the stream: stdout when help was asked for, stderr when the command line was
// wrong.
void usage(std::FILE* to) {
    std::fputs(
        "usage: pxm COMMAND [ARGS]\n"
        "  render [MODULE] -o OUT.wav|.flac|.ogg [--seconds S | --chunks N]   render to a sound file\n"
        "  pack SONG.xm -o SONG.pxm [--codec C] [--gain N] [--crossfade P] [--linear] [--fit BYTES]   convert an XM\n"
        "  info MODULE [--rows]                                   describe a packed module\n"
        "  play [MODULE]                                          play (Escape or q stops)\n"
        "render and play take an XM too, packed in memory with pack's options.\n",
        to);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    // Done before the dispatch, so that it is in place whichever command goes on to write a file.
    gf::tools::takeFileSizeLimitAsWriteError();
    // Skips the program's name and the command's. For a bare `pxm info` the range is empty, and
    // the command itself reports what is missing.
    const gf::pxm::Args args(argv + 2, argv + argc);
    const char* command = argv[1];
    if (std::strcmp(command, "render") == 0) return gf::pxm::runRender(args);
    if (std::strcmp(command, "pack") == 0) return gf::pxm::runPack(args);
    if (std::strcmp(command, "info") == 0) return gf::pxm::runInfo(args);
    if (std::strcmp(command, "play") == 0) return gf::pxm::runPlay(args);
    if (std::strcmp(command, "--help") == 0 || std::strcmp(command, "-h") == 0) {
        usage(stdout);
        return 0;
    }
    // Reached when no name matched; status 2 is what the commands return for a usage error too.
    std::fprintf(stderr, "pxm: unknown command '%s'\n", command);
    usage(stderr);
    return 2;
}
