#include <cstdio>

#include "platform/console_text.h"

namespace gf {

void writeConsoleText(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

}  // namespace gf
