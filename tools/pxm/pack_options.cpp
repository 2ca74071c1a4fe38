/*
 * Reads the pack options into one PackOptions for the commands that share them, and builds their
 * usage text. Codec names come from kCodecOptions in both places, so the help and the parser
 * cannot drift apart. Values are range-checked before they are narrowed into the options' smaller
 * fields.
 */
#include "tools/pxm/pack_options.h"

#include "packer/codec_encoder.h"
#include "platform/codec.h"
#include "platform/plain_number.h"

namespace gf::pxm {

namespace {

// A module of a gigabyte is far past anything a player carries.
constexpr int64_t kMaxFitBytes = int64_t{1} << 30;

// The range is tested on the 64-bit number, before the cast could cut it down. On failure `value`
// keeps what it had.
bool parseNumber(const std::string& text, int low, int high, int& value) {
    int64_t whole = 0;
    if (!parseWholeNumber(text.c_str(), whole) || whole < low || whole > high) return false;
    value = static_cast<int>(whole);
    return true;
}

}  // namespace

std::string packOptionsUsage() {
    std::string codecs;
    for (const CodecOption& c : kCodecOptions) {
        // A codec that cannot be encoded is left out of the help, though readPackOption still
        // knows its name and explains the refusal.
        if (!c.hasEncoder) continue;
        if (!codecs.empty()) codecs += '|';
        codecs += c.optionName;
    }
    return "[--codec " + codecs + "] [--gain N (0..255)] [--crossfade P (0..100)] [--linear] [--fit BYTES]";
}

PackOptionRead readPackOption(const Args& args, size_t& i, packer::PackOptions& options, std::string& problem) {
    const std::string& a = args[i];
    if (a == "--linear") {
        options.linearPeriods = true;
        return PackOptionRead::taken;
    }
    // Leaves i and `problem` alone, so the caller can try the argument as one of its own.
    if (a != "--codec" && a != "--gain" && a != "--crossfade" && a != "--fit") return PackOptionRead::notPackOption;
    if (i + 1 >= args.size()) {
        problem = a + " needs a value";
        return PackOptionRead::usageError;
    }
    // Moves the caller's index on to the value; the caller's loop then steps past it.
    const std::string& v = args[++i];
    int n = 0;
    if (a == "--codec") {
        const CodecOption* chosen = nullptr;
        for (const CodecOption& c : kCodecOptions) {
            if (v == c.optionName) chosen = &c;
        }
        if (chosen == nullptr) {
            problem = "unknown codec '" + v + "'";
            return PackOptionRead::usageError;
        }
        // The name is right but the request cannot be met, hence refused: pack and play end with 1
        // for it, not with 2 and the usage lines.
        if (!chosen->hasEncoder) {
            problem = std::string(findCodec(chosen->codec)->name) + " has no encoder; choose another codec";
            return PackOptionRead::refused;
        }
        options.codec = chosen->codec;
    } else if (a == "--fit") {
        int64_t bytes = 0;
        // 0 is turned away because fitBytes uses it for no budget. The upper limit, 1073741824,
        // fits the 32-bit field.
        if (!parseWholeNumber(v.c_str(), bytes) || bytes < 1 || bytes > kMaxFitBytes) {
            problem = "--fit takes a whole number of bytes from 1 to " + std::to_string(kMaxFitBytes) + ", not '" + v + "'";
            return PackOptionRead::usageError;
        }
        options.fitBytes = static_cast<uint32_t>(bytes);
    } else if (a == "--gain") {
        if (!parseNumber(v, 0, 255, n)) {
            problem = "--gain takes a whole number from 0 to 255, not '" + v + "'";
            return PackOptionRead::usageError;
        }
        options.gain = static_cast<uint8_t>(n);
    } else {
        // Only --crossfade is left, as the test above let just four names through.
        if (!parseNumber(v, 0, 100, n)) {
            problem = "--crossfade takes a whole number from 0 to 100, not '" + v + "'";
            return PackOptionRead::usageError;
        }
        options.crossfadePercent = static_cast<uint8_t>(n);
    }
    return PackOptionRead::taken;
}

}  // namespace gf::pxm
