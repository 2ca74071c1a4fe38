// Whole files in and out, with the reason when it fails. Every tool reads its input files here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gf::tools {

// Far above any real module or score, and small enough to hold in memory at once.
inline constexpr size_t kMaxInputFileBytes = size_t{64} << 20;

// Reads a regular file whole. A directory, a device, a pipe or a socket is refused before it is
// opened (a pipe would block the open, a device may never end), and so is a file of more than
// `limit` bytes; the error names the file and the reason.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   size_t limit = kMaxInputFileBytes);
// Writes a file whole, under a temporary name renamed at the end (platform/output_file.h): a
// failure or a signal on the way leaves no file.
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// True when both names lead to one existing file: the same path, a link, another hard link.
bool sameFile(const std::string& a, const std::string& b);

// A write past the file-size limit (ulimit -f) then fails with EFBIG, reported and cleaned up,
// instead of killing the process with SIGXFSZ and leaving a partial file.
void takeFileSizeLimitAsWriteError();

}  // namespace gf::tools
