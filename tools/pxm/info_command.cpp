#include <cstdio>

#include "tools/pxm/commands.h"

namespace gf::pxm {

int runInfo(const Args& args) {
    (void)args;
    std::fprintf(stderr, "pxm info: not available yet\n");
    return 1;
}

}  // namespace gf::pxm
