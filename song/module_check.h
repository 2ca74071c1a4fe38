// Checks a packed module image against every limit of the format and every bound of the image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gf {

// Empty when the image is sound; otherwise the first problem found, naming the field,
// where it is (byte offset; patterns, rows, channels, instruments and samples counted from 0),
// its value and what is allowed.
std::string checkModule(const uint8_t* bytes, size_t size);

}  // namespace gf
