// The options of `pxm pack`, which `render` and `play` take too for an XM they pack in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "packer/xm_packer.h"
#include "tools/pxm/commands.h"

namespace gf::pxm {

// "[--codec alaw|...] [--gain N] [--crossfade P] [--linear] [--fit BYTES]", for the usage lines.
std::string packOptionsUsage();

enum class PackOptionRead : uint8_t {
    notPackOption,  // args[i] is none of them
    taken,          // read; i is on its last argument
    usageError,     // a value is missing or out of range: `problem` says which
    refused,        // well formed but not possible (TrueSpeech): `problem` says why
};

// Reads the pack option at args[i], with its value if it takes one.
PackOptionRead readPackOption(const Args& args, size_t& i, packer::PackOptions& options, std::string& problem);

}  // namespace gf::pxm
