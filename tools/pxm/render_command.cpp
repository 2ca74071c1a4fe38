#include <cstdio>

#include "tools/pxm/commands.h"

namespace gf::pxm {

int runRender(const Args& args) {
    (void)args;
    std::fprintf(stderr, "pxm render: not available yet\n");
    return 1;
}

}  // namespace gf::pxm
