// pxm pack on its own: the build packs a made player's XM with it (data/CMakeLists.txt). pxm
// itself carries the embedded song, so the build of that song cannot use it.
#include "tools/file_io/file_io.h"
#include "tools/pxm/commands.h"

int main(int argc, char** argv) {
    gf::tools::takeFileSizeLimitAsWriteError();
    return gf::pxm::runPack(gf::pxm::Args(argv + 1, argv + argc));
}
