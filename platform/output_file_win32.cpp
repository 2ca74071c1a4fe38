#include "platform/output_file.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstring>

namespace gf {

namespace {

char tempPath[MAX_PATH + 4];

}  // namespace

// Small for the size-capped program: "<target>~", created new (one that is there already is
// refused, not followed); no signal cleanup (Ctrl-C ends the program from another thread).
bool openOutputFile(OutputFile& out, const char* path, bool) {
    const size_t length = std::strlen(path);
    out.file = nullptr;
    if (length + 2 > sizeof tempPath) return false;
    std::memcpy(tempPath, path, length);
    tempPath[length] = '~';
    tempPath[length + 1] = '\0';
    const int fd = _open(tempPath, _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY, 0600);
    if (fd >= 0) out.file = _fdopen(fd, "wb");  // nothing here reads back
    return out.file != nullptr;
}

bool commitOutputFile(OutputFile& out, const char* path) {
    const bool ok = std::fclose(out.file) == 0 && MoveFileExA(tempPath, path, MOVEFILE_REPLACE_EXISTING);
    if (!ok) std::remove(tempPath);
    return ok;
}

// Only ever called with the file open, here.
void discardOutputFile(OutputFile& out) {
    std::fclose(out.file);
    std::remove(tempPath);
}

}  // namespace gf
