// The subcommands of pxm; each takes the arguments after its own name.
#pragma once

#include <string>
#include <vector>

namespace gf::pxm {

using Args = std::vector<std::string>;

int runRender(const Args& args);
int runPack(const Args& args);
int runInfo(const Args& args);
int runPlay(const Args& args);

}  // namespace gf::pxm
