// pxm play: plays a packed module through the engine with a live status line.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/embedded_song.h"
#include "output/output_device.h"
#include "output/playback.h"
#include "platform/escape_key.h"
#include "song/loader.h"
#include "tools/pxm/commands.h"
#include "tools/pxm/module_input.h"
#include "tools/pxm/pack_options.h"

namespace gf::pxm {

namespace {

constexpr int refreshMs = 100;
constexpr int meterCells = 12;
constexpr double meterFloorDb = -48.0;

// A bar of meterCells cells over meterFloorDb..0 dBFS.
std::string levelMeter(int32_t peak) {
    int cells = 0;
    if (peak > 0) {
        const double db = 20.0 * std::log10(static_cast<double>(peak) / 32768.0);
        cells = static_cast<int>(std::lround((db - meterFloorDb) / (-meterFloorDb) * meterCells));
        cells = cells < 0 ? 0 : (cells > meterCells ? meterCells : cells);
    }
    return std::string(static_cast<size_t>(cells), '#') + std::string(static_cast<size_t>(meterCells - cells), '.');
}

void printStatus(const Song& song) {
    const int32_t order = getPlayingOrder(1);
    const int32_t row = getPlayingRow(1);
    const int32_t ms = getPlayingTime(1);
    const int32_t centis = ms / 10;
    std::printf("\rorder %3d/%-3d pattern %3d row %2d  %02d:%02d.%02d  [%s] ", order, song.songLength,
                song.orderTable[order & 0xFF], row, centis / 6000, centis / 100 % 60, centis % 100,
                levelMeter(getPlayingPeak(1)).c_str());
    std::fflush(stdout);
}

int usage(const std::string& problem) {
    std::fprintf(stderr,
                 "pxm play: %s\n"
                 "usage: pxm play [MODULE] [PACK OPTIONS]\n"
                 "  MODULE        packed module or XM (default: the embedded song)\n"
                 "  PACK OPTIONS  for an XM, packed in memory as by pxm pack: %s\n",
                 problem.c_str(), packOptionsUsage().c_str());
    return 2;
}

}  // namespace

int runPlay(const Args& args) {
    std::string path;
    tools::PackOptions pack;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string problem;
        const PackOptionRead read = readPackOption(args, i, pack, problem);
        if (read == PackOptionRead::usageError) return usage(problem);
        if (read == PackOptionRead::refused) {
            std::fprintf(stderr, "pxm play: %s\n", problem.c_str());
            return 1;
        }
        if (read == PackOptionRead::taken) continue;
        if (args[i].starts_with("-")) return usage("unknown option '" + args[i] + "'");
        if (!path.empty()) return usage("more than one module given");
        path = args[i];
    }
    ModuleInput input;
    const std::string name = path.empty() ? std::string("embedded song") : path;
    if (path.empty()) {
        input.image = embeddedSongImage();
    } else {
        input = readModuleInput(path, pack);
        if (!input.error.empty()) {
            std::fprintf(stderr, "pxm play: %s\n", input.error.c_str());
            return 1;
        }
    }
    for (const std::string& note : input.notes) std::printf("note: %s\n", note.c_str());
    const LoadResult loaded = loadSongChecked(input.image.data(), input.image.size());
    if (loaded.song == nullptr) {
        std::fprintf(stderr, "pxm play: %s: %s\n", name.c_str(), loaded.error.c_str());
        return 1;
    }

    KeyInputScope keyInput;
    std::printf("Playing %s. Escape or q stops.\n", name.c_str());
    openOutput(kOutputRate);
    startPlayback(*loaded.song, kMasterVolume);
    for (;;) {
        printStatus(*loaded.song);
        const WaitResult result = waitForKey(refreshMs);
        if (result.end == WaitEnd::escape || result.end == WaitEnd::signal) break;
        if (result.end == WaitEnd::key && (result.key == 'q' || result.key == 'Q')) break;
    }
    std::printf("\n");
    stopPlayback();
    freeSong(loaded.song);
    return closeOutput();
}

}  // namespace gf::pxm
