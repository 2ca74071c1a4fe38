// Bounds-checked little-endian reads from a file image held in memory. Offsets are 64-bit so no
// sum of an offset and a count can wrap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "song/little_endian.h"

namespace gf::packer {

// Thrown by ByteReader (and by the readers using it) with the text to show the user.
struct ReadStop {
    std::string message;
};

class ByteReader {
public:
    // `whole` names the image in errors: "... but the <whole> ends at N".
    ByteReader(const uint8_t* data, size_t size, const char* whole)
        : data_(data), size_(data == nullptr ? 0 : size), whole_(whole) {}

    void need(uint64_t offset, uint64_t count, const std::string& what) const {
        if (offset > size_ || count > size_ - offset) {
            throw ReadStop{what + " at offset " + std::to_string(offset) + ": needs " + std::to_string(count) +
                           " bytes, but the " + whole_ + " ends at " + std::to_string(size_)};
        }
    }
    uint8_t u8(uint64_t offset, const std::string& what) const {
        need(offset, 1, what);
        return data_[offset];
    }
    uint16_t u16(uint64_t offset, const std::string& what) const {
        need(offset, 2, what);
        return readU16(data_ + offset);
    }
    uint32_t u32(uint64_t offset, const std::string& what) const {
        need(offset, 4, what);
        return readU32(data_ + offset);
    }
    // A fixed-length text field: cut at the first zero, trailing blanks dropped, unprintable bytes
    // shown as '.'.
    std::string text(uint64_t offset, uint64_t length, const std::string& what) const {
        need(offset, length, what);
        std::string out;
        for (uint64_t i = 0; i < length && data_[offset + i] != 0; ++i) {
            const uint8_t c = data_[offset + i];
            out.push_back(c >= 32 && c < 127 ? static_cast<char>(c) : '.');
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    }
    // Unchecked: only for bytes a need() has already covered.
    const uint8_t* at(uint64_t offset) const { return data_ + offset; }

private:
    const uint8_t* data_;
    uint64_t size_;
    const char* whole_;
};

}  // namespace gf::packer
