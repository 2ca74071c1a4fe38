// Whole files in and out, with the reason when it fails.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gf::tools {

// Reads at most `limit` bytes; a longer file is refused rather than read in part.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error,
                   size_t limit = size_t{1} << 30);
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

}  // namespace gf::tools
