#include "tools/pack/module_size.h"

namespace gf::tools {

uint64_t moduleBytesInPlayer(const std::vector<uint8_t>& image) { return image.size(); }

}  // namespace gf::tools
