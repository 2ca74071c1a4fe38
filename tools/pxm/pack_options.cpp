#include "tools/pxm/pack_options.h"

#include "platform/codec.h"
#include "tools/codec_encoder/codec_encoder.h"

namespace gf::pxm {

namespace {

bool parseNumber(const std::string& text, int low, int high, int& value) {
    if (text.empty() || text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    value = std::stoi(text);
    return value >= low && value <= high;
}

}  // namespace

std::string packOptionsUsage() {
    std::string codecs;
    for (const CodecOption& c : kCodecOptions) {
        if (!c.hasEncoder) continue;
        if (!codecs.empty()) codecs += '|';
        codecs += c.optionName;
    }
    return "[--codec " + codecs + "] [--gain N] [--crossfade P] [--linear] [--fit BYTES]";
}

PackOptionRead readPackOption(const Args& args, size_t& i, tools::PackOptions& options, std::string& problem) {
    const std::string& a = args[i];
    if (a == "--linear") {
        options.linearPeriods = true;
        return PackOptionRead::taken;
    }
    if (a != "--codec" && a != "--gain" && a != "--crossfade" && a != "--fit") return PackOptionRead::notPackOption;
    if (i + 1 >= args.size()) {
        problem = a + " needs a value";
        return PackOptionRead::usageError;
    }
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
        if (!chosen->hasEncoder) {
            problem = std::string(findCodec(chosen->codec)->name) + " has no encoder; choose another codec";
            return PackOptionRead::refused;
        }
        options.codec = chosen->codec;
    } else if (a == "--fit") {
        // Bytes, or kilobytes of 1024 with a K.
        const bool kilo = !v.empty() && (v.back() == 'K' || v.back() == 'k');
        const std::string digits = kilo ? v.substr(0, v.size() - 1) : v;
        if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos ||
            std::stoul(digits) == 0 || (kilo && std::stoul(digits) > 4000000)) {
            problem = "--fit takes a size in bytes (or KB with a K), not '" + v + "'";
            return PackOptionRead::usageError;
        }
        options.fitBytes = static_cast<uint32_t>(std::stoul(digits) * (kilo ? 1024 : 1));
    } else if (a == "--gain") {
        if (!parseNumber(v, 0, 255, n)) {
            problem = "--gain takes 0 to 255, not '" + v + "'";
            return PackOptionRead::usageError;
        }
        options.gain = static_cast<uint8_t>(n);
    } else {
        if (!parseNumber(v, 0, 100, n)) {
            problem = "--crossfade takes 0 to 100, not '" + v + "'";
            return PackOptionRead::usageError;
        }
        options.crossfadePercent = static_cast<uint8_t>(n);
    }
    return PackOptionRead::taken;
}

}  // namespace gf::pxm
