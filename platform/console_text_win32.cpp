#include <windows.h>

#include <cstdio>
#include <initializer_list>
#include <cstring>

#include "platform/console_text.h"

namespace gf {

void writeConsoleText(const char* text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return;
    const auto length = static_cast<DWORD>(std::strlen(text));
    DWORD written = 0;
    // A console, a pipe or a file alike (a console takes the bytes in its output code page, as
    // WriteConsoleA would): unbuffered, so nothing waits for a flush.
    while (length > written) {
        DWORD step = 0;
        if (!WriteFile(out, text + written, length - written, &step, nullptr) || step == 0) return;
        written += step;
    }
}

void writeErrorText(const char* a, const char* b, const char* c, const char* d, const char* e) {
    // The C library's stream: the messages keep their order with anything else written there.
    for (const char* text : {a, b, c, d, e}) {
        if (text != nullptr) std::fputs(text, stderr);
    }
    std::fflush(stderr);
}

}  // namespace gf
