#include "song/module_check.h"

namespace gf {

// Placeholder until the checked loader lands.
std::string checkModule(const uint8_t* bytes, size_t size) {
    (void)bytes;
    (void)size;
    return {};
}

}  // namespace gf
