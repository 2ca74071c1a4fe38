#include <cstdio>

#include "tools/pxm/commands.h"

namespace gf::pxm {

int runPlay(const Args& args) {
    (void)args;
    std::fprintf(stderr, "pxm play: not available yet\n");
    return 1;
}

}  // namespace gf::pxm
