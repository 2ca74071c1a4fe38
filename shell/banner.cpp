#include "shell/banner.h"

namespace gf {

void writeBanner(std::FILE* out) {
    for (const char* text : bannerTexts) {
        std::fputs(text, out);
        std::fflush(out);
    }
}

}  // namespace gf
