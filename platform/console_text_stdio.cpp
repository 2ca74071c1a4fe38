/*
 * Sends text through the C library's streams and flushes once per call, after the last piece, so
 * nothing waits in a buffer.
 */
#include <cstdio>
#include <initializer_list>

#include "platform/console_text.h"

namespace gf {

void writeConsoleText(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

void writeErrorText(const char* a, const char* b, const char* c, const char* d, const char* e) {
    for (const char* text : {a, b, c, d, e}) {
        if (text != nullptr) std::fputs(text, stderr);
    }
    std::fflush(stderr);
}

}  // namespace gf
