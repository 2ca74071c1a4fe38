// Text for the user's console, on its way at once.
#pragma once

namespace gf {

// Writes `text` to standard output as it is and flushes it. On a Windows console it goes
// through the console itself; anywhere else the bytes are written unchanged (no CR added).
void writeConsoleText(const char* text);

}  // namespace gf
