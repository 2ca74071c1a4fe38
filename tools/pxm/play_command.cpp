// pxm play: plays a packed module through the engine: full-screen on a terminal, otherwise
// with a live status line.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "data/embedded_song.h"
#include "output/output_device.h"
#include "output/output_session.h"
#include "output/playback.h"
#include "platform/escape_key.h"
#include "platform/wave_device.h"
#include "song/loader.h"
#include "tools/pxm/commands.h"
#include "tools/pxm/module_input.h"
#include "tools/pxm/pack_options.h"
#include "view/play_ticks.h"
#include "tools/pxm/play_view.h"

namespace gf::pxm {

namespace {

// The longest wait for a key between two redraws of the status line, in milliseconds.
constexpr int refreshMs = 100;
// Over the 48 dB below, 12 cells make 4 dB each.
constexpr int meterCells = 12;
constexpr double meterFloorDb = -48.0;

// A bar of meterCells cells over meterFloorDb..0 dBFS.
std::string levelMeter(int32_t peak) {
    // Silence keeps zero cells and skips the logarithm, which has no finite value at 0.
    int cells = 0;
    if (peak > 0) {
        // Full scale is 32768. A peak of 8192 is -12.04 dB, which is 35.96 dB above the floor, so
        // 8.99 rounds to 9 cells: nine '#' and three '.'.
        const double db = 20.0 * std::log10(static_cast<double>(peak) / 32768.0);
        cells = static_cast<int>(std::lround((db - meterFloorDb) / (-meterFloorDb) * meterCells));
        // A peak under the floor gives a negative count and one over full scale more than 12;
        // either would make one of the string lengths below wrap to a huge size.
        cells = cells < 0 ? 0 : (cells > meterCells ? meterCells : cells);
    }
    return std::string(static_cast<size_t>(cells), '#') + std::string(static_cast<size_t>(meterCells - cells), '.');
}

void printStatus(const Song& song) {
    const int32_t order = getPlayingOrder(1);
    const int32_t row = getPlayingRow(1);
    const int32_t ms = getPlayingTime(1);
    // Hundredths of a second: 83450 ms becomes 8345, shown as 01:23.45 (8345 / 6000 = 1, 83 % 60 =
    // 23, 8345 % 100 = 45).
    const int32_t centis = ms / 10;
    // The carriage return puts each status over the last one, on the same line.
    std::printf("\rorder %3d/%-3d pattern %3d row %2d  %02d:%02d.%02d  [%s] ", order, song.songLength,
                song.orderTable[order & 0xFF], row, centis / 6000, centis / 100 % 60, centis % 100,
                levelMeter(getPlayingPeak(1)).c_str());
    // Without a newline a line-buffered stdout would hold the text back.
    std::fflush(stdout);
}

int usage(const std::string& problem) {
    std::fprintf(stderr,
                 "pxm play: %s\n"
                 "usage: pxm play [MODULE] [--no-view] [--paused] [--view-log FILE] [PACK OPTIONS]\n"
                 "  MODULE        packed module or XM (default: the embedded song)\n"
                 "  --no-view     a status line, not the full-screen view\n"
                 "  --paused      the view starts paused, on the first rows (space plays)\n"
                 "  --view-log F  write each position the view shows, its chunk and the moment, to F\n"
                 "  PACK OPTIONS  for an XM, packed in memory as by pxm pack: %s\n",
                 problem.c_str(), packOptionsUsage().c_str());
    return 2;
}

// Takes over the song and frees it on each way out, so the caller must not use it afterwards.
// Returns the process's exit status.
int playWithView(Song& song, const std::string& name, const std::string& logPath, bool startPaused) {
    std::FILE* log = nullptr;
    if (!logPath.empty()) {
        // Opened before the output device, so a path that cannot be written ends the command
        // before any sound.
        log = std::fopen(logPath.c_str(), "w");
        if (log == nullptr) {
            std::fprintf(stderr, "pxm play: cannot write %s\n", logPath.c_str());
            freeSong(&song);
            return 1;
        }
    }
    ViewOptions options;
    options.name = name;
    options.passMs = passLengthMs(song, kMasterVolume, kOutputRate);
    options.log = log;
    options.startPaused = startPaused;
    // The watch is set up before startPlayback, so it is in place from the first tick played.
    watchSongTicks(song);
    openOutput(kOutputRate);
    // Paused before it starts: not a frame is heard before the view holds the first rows.
    if (startPaused) pauseWaveDevice(waveOut, true);
    startPlayback(song, kMasterVolume);
    std::string failure;
    const ViewEnd end = runPlayView(song, options, failure);
    // Playback reads the song, so it has to stop before the song is freed.
    stopPlayback();
    freeSong(&song);
    const int32_t closed = closeOutput();
    if (log != nullptr) std::fclose(log);
    // The view has given the terminal back by the time runPlayView returns, so this message lands
    // on the ordinary screen. A failed view outranks the status of closing the device.
    if (end == ViewEnd::failed) {
        std::fprintf(stderr, "pxm play: %s\n", failure.c_str());
        return 1;
    }
    // Quitting, a signal and the end of a pass all come here and end with the device's closing
    // status.
    return closed;
}

}  // namespace

// Reads the arguments, gets a module image from the file or the embedded song, loads it with
// checks, and plays it in the full-screen view or, failing that, with a status line until a key or
// signal stops it.
int runPlay(const Args& args) {
    std::string path;
    bool pathGiven = false;
    bool packOptionGiven = false;
    std::string viewLog;
    bool noView = false;
    bool startPaused = false;
    packer::PackOptions pack;
    OptionsSeen seen;
    for (size_t i = 0; i < args.size(); ++i) {
        if (seen.repeated(args[i])) return usage(args[i] + " given twice");
        if (args[i] == "--no-view") {
            noView = true;
            continue;
        }
        if (args[i] == "--paused") {
            startPaused = true;
            continue;
        }
        if (args[i] == "--view-log") {
            if (i + 1 >= args.size()) return usage("--view-log needs a file");
            // Steps over the file name, so it is not taken for the module or an option.
            viewLog = args[++i];
            continue;
        }
        std::string problem;
        const PackOptionRead read = readPackOption(args, i, pack, problem);
        if (read == PackOptionRead::usageError) return usage(problem);
        if (read == PackOptionRead::refused) {
            std::fprintf(stderr, "pxm play: %s\n", problem.c_str());
            return 1;
        }
        if (read == PackOptionRead::taken) {
            // Remembered so that the user can be told when the options had nothing to act on.
            packOptionGiven = true;
            continue;
        }
        // This comes after the play and pack options have been tried, so a leading dash here can
        // only be an unknown one.
        if (args[i].starts_with("-")) return usage("unknown option '" + args[i] + "'");
        if (pathGiven) return usage("more than one module given");
        // An empty path later selects the embedded song, so an empty argument must not slip
        // through as that choice.
        if (args[i].empty()) return usage("an empty module name (leave it out for the embedded song)");
        path = args[i];
        pathGiven = true;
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
    // The embedded song gets this note too, as packedHere stays false for it.
    if (packOptionGiven && !input.packedHere)
        std::printf("note: %s is a packed module already; the pack options do not apply and are left out\n",
                    name.c_str());
    // readModuleInput passes on bytes that are not an XM without looking further, so a file of
    // some other kind is turned away here.
    const LoadResult loaded = loadSongChecked(input.image.data(), input.image.size());
    if (loaded.song == nullptr) {
        std::fprintf(stderr, "pxm play: %s: %s\n", name.c_str(), loaded.error.c_str());
        return 1;
    }

    // From here the view owns the song; the code below runs only when it was declined or the
    // terminal cannot hold it.
    if (!noView && viewTerminalUsable()) return playWithView(*loaded.song, name, viewLog, startPaused);

    // Lives until the function returns, so it covers every wait for a key in the loop.
    KeyInputScope keyInput;
    std::printf("Playing %s. Escape or q stops.\n", name.c_str());
    openOutput(kOutputRate);
    startPlayback(*loaded.song, kMasterVolume);
    for (;;) {
        printStatus(*loaded.song);
        // Returns early on a key, otherwise after 100 ms, so the line is redrawn about ten times a
        // second.
        const WaitResult result = waitForKey(refreshMs);
        // A signal leaves by the same way as Escape, so playback is stopped and the device closed
        // for it as well.
        if (result.end == WaitEnd::escape || result.end == WaitEnd::signal) break;
        // Other keys only bring the next redraw forward.
        if (result.end == WaitEnd::key && (result.key == 'q' || result.key == 'Q')) break;
    }
    // Ends the status line, so that the shell's prompt does not overwrite it.
    std::printf("\n");
    stopPlayback();
    freeSong(loaded.song);
    return closeOutput();
}

}  // namespace gf::pxm
