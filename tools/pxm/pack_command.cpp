#include <cstdio>

#include "tools/pxm/commands.h"

namespace gf::pxm {

int runPack(const Args& args) {
    (void)args;
    std::fprintf(stderr, "pxm pack: not available yet\n");
    return 1;
}

}  // namespace gf::pxm
