// Text for the user's console, on its way at once.
#pragma once

namespace gf {

// Writes `text` to standard output as it is and flushes it. On a Windows console it goes
// through the console itself; anywhere else the bytes are written unchanged (no CR added).
void writeConsoleText(const char* text);

// Writes the texts one after the other to standard error (a message is usually one line made
// of a few pieces); null pieces are skipped.
void writeErrorText(const char* a, const char* b = nullptr, const char* c = nullptr, const char* d = nullptr,
                    const char* e = nullptr);

}  // namespace gf
