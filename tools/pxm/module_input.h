// The module a command plays: a packed module as it is, or an XM packed in memory exactly as
// `pxm pack` would pack it with the same options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "packer/xm_packer.h"

namespace gf::pxm {

struct ModuleInput {
    std::vector<uint8_t> image;      // the packed module
    std::vector<std::string> notes;  // the packer's conversions, for an XM
    std::string error;               // names the file; empty when `image` holds the module
    bool packedHere = false;         // an XM, packed (or fitted) with the pack options
};

// True when the bytes begin with the XM ID text.
bool looksLikeXm(const std::vector<uint8_t>& bytes);

ModuleInput readModuleInput(const std::string& path, const packer::PackOptions& options);

}  // namespace gf::pxm
