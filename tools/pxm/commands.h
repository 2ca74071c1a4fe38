// The subcommands of pxm; each takes the arguments after its own name.
#pragma once

#include <string>
#include <vector>

namespace gf::pxm {

using Args = std::vector<std::string>;

// The options a command has read so far: each may be given once.
struct OptionsSeen {
    std::vector<std::string> names;
    // True when `arg` is an option given before; otherwise it is noted.
    bool repeated(const std::string& arg) {
        if (arg.size() < 2 || arg[0] != '-') return false;
        for (const std::string& name : names)
            if (name == arg) return true;
        names.push_back(arg);
        return false;
    }
};

int runRender(const Args& args);
int runPack(const Args& args);
int runInfo(const Args& args);
int runPlay(const Args& args);

}  // namespace gf::pxm
