// The banner as the console must show it: the program's texts one after another, nothing else.
#pragma once

#include <string>

#include "shell/banner.h"

namespace gf::test {

inline const std::string expectedBanner = [] {
    std::string all;
    for (const char* text : bannerTexts) all += text;
    return all;
}();

}  // namespace gf::test
