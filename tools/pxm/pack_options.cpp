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
    return "[--codec " + codecs + "] [--gain N] [--crossfade P] [--linear]";
}

PackOptionRead readPackOption(const Args& args, size_t& i, tools::PackOptions& options, std::string& problem) {
    const std::string& a = args[i];
    if (a == "--linear") {
        options.linearPeriods = true;
        return PackOptionRead::taken;
    }
    if (a != "--codec" && a != "--gain" && a != "--crossfade") return PackOptionRead::notPackOption;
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
