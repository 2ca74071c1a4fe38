// Writes, as JSON, what the C library hands a host in an offline render: for each case, where
// the seek put the song, every event rendered and the channels' levels at the end, so that
// another build of the engine (the web build's) can be held to the native one's figures.
//
//   gf_library_events MODULE|- SECONDS CASE...
//     CASE: start | row:ORDER:ROW | ms:MS, each optionally followed by /mute:MASK (hex bit mask)
//           and /once (one pass, then silence)
//
// One JSON object per case and line: {"case":"row:2:17","order":2,"row":17,"frame":N,
// "events":[[type,order,pattern,row,ms,frame],...],"levels":[...]}.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "glimmerfen.h"

namespace {

int fail(const char* what, gf_status status) {
    std::fprintf(stderr, "gf_library_events: %s: %s: %s\n", what, gf_status_name(status), gf_last_message());
    return 1;
}

struct Case {
    int order = 0;
    int row = 0;
    long ms = -1;  // a row seek when below 0
    unsigned long mutes = 0;
    bool once = false;  // one pass, not looping
};

bool parseCase(const std::string& text, Case& c) {
    size_t slash = text.find('/');
    const std::string seek = text.substr(0, slash);
    while (slash != std::string::npos) {
        const size_t next = text.find('/', slash + 1);
        const std::string option = text.substr(slash + 1, next == std::string::npos ? std::string::npos : next - slash - 1);
        slash = next;
        if (option == "once") {
            c.once = true;
            continue;
        }
        if (option.rfind("mute:", 0) != 0 || option.size() == 5) return false;
        char* end = nullptr;
        c.mutes = std::strtoul(option.c_str() + 5, &end, 16);
        if (*end != '\0') return false;
    }
    if (seek == "start") return true;
    return std::sscanf(seek.c_str(), "row:%d:%d", &c.order, &c.row) == 2 || std::sscanf(seek.c_str(), "ms:%ld", &c.ms) == 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: gf_library_events MODULE|- SECONDS CASE...\n");
        return 2;
    }
    const double seconds = std::atof(argv[2]);
    if (!(seconds > 0.0 && seconds <= 600.0)) {
        std::fprintf(stderr, "gf_library_events: SECONDS: above 0, at most 600\n");
        return 2;
    }
    gf_player* player = nullptr;
    gf_status status = gf_create(&player);
    if (status != GF_OK) return fail("create", status);
    if (std::strcmp(argv[1], "-") != 0 && (status = gf_load_file(player, argv[1])) != GF_OK) return fail(argv[1], status);
    int channels = 0;
    gf_channel_count(player, &channels);
    const auto frames = static_cast<size_t>(seconds * GF_SAMPLE_RATE + 0.5);
    std::vector<int16_t> buffer(2 * 4096);
    for (int i = 3; i < argc; ++i) {
        Case c;
        if (!parseCase(argv[i], c)) {
            std::fprintf(stderr, "gf_library_events: %s: not a case\n", argv[i]);
            return 2;
        }
        for (int ch = 0; ch < channels; ++ch) gf_set_mute(player, ch, static_cast<int>(c.mutes >> ch & 1));
        gf_set_looping(player, c.once ? 0 : 1);
        status = c.ms >= 0 ? gf_seek_ms(player, static_cast<int32_t>(c.ms))
                           : (c.order == 0 && c.row == 0 ? gf_render_restart(player) : gf_seek_row(player, c.order, c.row));
        if (status != GF_OK) return fail(argv[i], status);
        gf_position at{};
        gf_get_position(player, &at);
        std::printf("{\"case\":\"%s\",\"order\":%d,\"row\":%d,\"frame\":%" PRIu64 ",\"events\":[", argv[i], at.order, at.row,
                    at.frame);
        // Drained as it renders: the queue holds about a minute of rows.
        bool first = true;
        for (size_t done = 0; done < frames;) {
            const size_t n = std::min<size_t>(4096, frames - done);
            if ((status = gf_render(player, buffer.data(), n, GF_FORMAT_S16)) != GF_OK) return fail("render", status);
            done += n;
            gf_event e;
            while (gf_poll_event(player, &e) == GF_OK && e.type != GF_EVENT_NONE) {
                std::printf("%s[%d,%d,%d,%d,%d,%" PRIu64 "]", first ? "" : ",", static_cast<int>(e.type), e.order,
                            e.pattern, e.row, static_cast<int>(e.ms), e.frame);
                first = false;
            }
        }
        uint16_t levels[GF_MAX_CHANNELS] = {};
        gf_get_levels(player, levels, channels);
        std::printf("],\"levels\":[");
        for (int ch = 0; ch < channels; ++ch) std::printf("%s%u", ch == 0 ? "" : ",", static_cast<unsigned>(levels[ch]));
        std::printf("]}\n");
    }
    gf_destroy(player);
    return 0;
}
