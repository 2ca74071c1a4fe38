// pxm play: plays a packed module through the engine with a live status line.
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "data/embedded_song.h"
#include "output/output_device.h"
#include "output/playback.h"
#include "platform/escape_key.h"
#include "song/loader.h"
#include "tools/pxm/commands.h"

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

bool readFile(const std::string& path, std::vector<uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

int runPlay(const Args& args) {
    if (args.size() > 1 || (args.size() == 1 && args[0].starts_with("-"))) {
        std::fprintf(stderr, "usage: pxm play [MODULE]\n");
        return 2;
    }
    std::vector<uint8_t> file;
    const uint8_t* image = embeddedSong;
    size_t imageSize = embeddedSongSize;
    const std::string name = args.empty() ? std::string("embedded song") : args[0];
    if (!args.empty()) {
        if (!readFile(args[0], file)) {
            std::fprintf(stderr, "pxm play: cannot read %s\n", args[0].c_str());
            return 1;
        }
        image = file.data();
        imageSize = file.size();
    }
    const LoadResult loaded = loadSongChecked(image, imageSize);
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
