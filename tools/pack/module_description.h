// A packed module in words: what `pxm info` prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gf::tools {

// Header, order list, patterns (every row when `rows` is set), instruments and samples, then the
// first problem the module check finds, or that the module keeps every limit.
std::string describeModule(const uint8_t* bytes, size_t size, bool rows);

// "C-4", "C#4", "===" for key-off, "---" for none, "?NN" outside the note range.
std::string noteName(uint8_t note);

}  // namespace gf::tools
