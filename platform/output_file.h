// An output file that never shows half written: the data goes to a new temporary file beside
// the target, renamed over it once whole, and removed on a failure or on a signal that ends the
// process. A target that exists and is not a regular file (a device, a pipe, a terminal) is
// written in place. One output file at a time in a process.
#pragma once

#include <cstdio>

namespace gf {

struct OutputFile {
    std::FILE* file = nullptr;
    bool inPlace = false;   // written straight to the target
    bool seekable = false;  // the stream can go back (a regular file; not a pipe)
};

// Opens for writing (and for reading with `readBack`). False with errno set; nothing was made.
bool openOutputFile(OutputFile& out, const char* path, bool readBack);
// Closes the stream and puts the file in place: at the name opened, or where it leads when that
// is a link (the name given here is the one opened). False with errno set, the temporary removed.
bool commitOutputFile(OutputFile& out, const char* path);
// Closes the stream and removes the temporary (a target written in place stays as it is).
void discardOutputFile(OutputFile& out);

}  // namespace gf
