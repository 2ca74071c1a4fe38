/*
 * Writes the banner's texts one by one, to a C stream or through the console writer.
 */
#include "shell/banner.h"

#include "platform/console_text.h"

namespace gf {

void writeBanner(std::FILE* out) {
    for (const char* text : bannerTexts) {
        std::fputs(text, out);
        std::fflush(out);
    }
}

void writeBannerToConsole() {
    for (const char* text : bannerTexts) writeConsoleText(text);
}

}  // namespace gf
