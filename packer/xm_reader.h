// Reads an XM file from memory. The bytes are untrusted: every read is in bounds and every
// structural field is checked; an error names the field, where it is and what was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "packer/xm_module.h"

namespace gf::packer {

struct XmReadResult {
    XmModule module;
    std::string error;  // empty when the file was read
};

XmReadResult readXm(const uint8_t* bytes, size_t size);

}  // namespace gf::packer
