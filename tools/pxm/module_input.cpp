/*
 * Turns a file into a packed module image in memory. Bytes without the XM ID text are handed on as
 * they are; an XM is read, then either fitted to a byte budget or packed plainly. Each failure
 * returns early with `error` filled, so a caller tests that before it touches `image`.
 */
#include "tools/pxm/module_input.h"

#include <cstdio>

#include "packer/xm_play_pack.h"
#include "packer/xm_reader.h"
#include "tools/file_io/file_io.h"
#include "tools/pack/module_fit.h"

namespace gf::pxm {

bool looksLikeXm(const std::vector<uint8_t>& bytes) { return packer::looksLikeXm(bytes.data(), bytes.size()); }

ModuleInput readModuleInput(const std::string& path, const packer::PackOptions& options) {
    ModuleInput input;
    std::vector<uint8_t> bytes;
    if (!tools::readWholeFile(path, bytes, input.error)) return input;
    // Nothing is checked here beyond the ID text: a file of another kind comes back as an image
    // without an error, and the caller has to check it when loading.
    if (!looksLikeXm(bytes)) {
        input.image = std::move(bytes);
        return input;
    }
    const packer::XmReadResult xm = packer::readXm(bytes.data(), bytes.size());
    if (!xm.error.empty()) {
        input.error = path + ": " + xm.error;
        return input;
    }
    // Zero stands for no budget, which leads to the plain packing below.
    if (options.fitBytes != 0) {
        tools::FitResult fit = tools::fitXm(xm.module, options, options.fitBytes);
        if (!fit.packed.error.empty()) {
            input.error = path + ": refused: " + fit.packed.error;
            return input;
        }
        input.image = std::move(fit.packed.image);
        input.notes = std::move(fit.packed.notes);
        char line[160];
        std::snprintf(line, sizeof line, "fitted into %llu of %llu bytes; song-wide SNR %.2f dB",
                      static_cast<unsigned long long>(fit.moduleBytes), static_cast<unsigned long long>(fit.budget),
                      fit.songSnrDb);
        input.notes.emplace_back(line);
        // Set only once packing has succeeded; it tells the caller that the pack options were
        // really applied.
        input.packedHere = true;
        return input;
    }
    packer::PackResult packed = packer::packXm(xm.module, options);
    if (!packed.error.empty()) {
        input.error = path + ": refused: " + packed.error;
        return input;
    }
    input.image = std::move(packed.image);
    input.notes = std::move(packed.notes);
    input.packedHere = true;
    return input;
}

}  // namespace gf::pxm
