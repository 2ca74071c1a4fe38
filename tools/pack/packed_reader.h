// Reads a packed module image back into a module description, for inspection and tests. Every
// read is in bounds; the walk follows the loader's (cells decoded to find a pattern's end, chunks
// stepped by their header's length) and stops at the first structural fault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "packer/module_writer.h"

namespace gf::tools {

struct PackedReadResult {
    packer::PackedModuleDescription module;  // as far as it could be read; headerSize set from the image
    std::vector<uint32_t> patternPackedSizes;           // the stored packed size of each pattern
    std::vector<std::vector<uint32_t>> sampleLengths;   // the SampleHeader length of each sample
    std::string error;  // the structural fault that stopped the walk, if any
    // Whether the module header and its order table were read, and the counts it declares (the
    // module holds as many patterns and instruments as were read in whole).
    bool headerRead = false;
    int declaredPatterns = 0;
    int declaredInstruments = 0;
};

PackedReadResult readPackedModule(const uint8_t* bytes, size_t size);

}  // namespace gf::tools
