/*
 * Recognises an XM by its first bytes and packs it in memory, passing on the first error of the
 * reader or the packer.
 */
#include "packer/xm_play_pack.h"

#include <cstring>

#include "packer/xm_packer.h"
#include "packer/xm_reader.h"

namespace gf::packer {

bool looksLikeXm(const uint8_t* bytes, size_t size) {
    static constexpr char kXmId[] = "Extended Module: ";
    // Leaves out the array's closing zero, which the file does not hold: 18 bytes less 1 is 17.
    constexpr size_t kIdLength = sizeof kXmId - 1;
    return bytes != nullptr && size >= kIdLength && std::memcmp(bytes, kXmId, kIdLength) == 0;
}

PlayPackResult packXmForPlay(const uint8_t* bytes, size_t size) {
    PlayPackResult result;
    const XmReadResult xm = readXm(bytes, size);
    if (!xm.error.empty()) {
        result.error = xm.error;
        return result;
    }
    PackResult packed = packXm(xm.module, PackOptions{});
    if (!packed.error.empty()) {
        result.error = "refused: " + packed.error;
        return result;
    }
    result.image = std::move(packed.image);
    return result;
}

}  // namespace gf::packer
