#include "tools/pxm/play_view.h"

#include <curses.h>
#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

#include "output/output_device.h"
#include "output/playback.h"
#include "output/playback_pause.h"
#include "platform/ending_signals.h"
#include "platform/monotonic_clock.h"
#include "platform/thread_priority.h"
#include "platform/wave_device.h"
#include "view/pattern_text.h"
#include "view/play_ticks.h"

namespace gf::pxm {

namespace {

// The view wakes for a key, or just after the chunk being heard ends, when the screen may
// change; once paused and the music held, this seldom.
constexpr int kHeldWaitMs = 250;
// Escape alone, not the start of an arrow key's sequence, after this long.
constexpr int kEscapeDelayMs = 25;
constexpr int kRowNumberWidth = 4;  // " 17|"
constexpr int kChannelWidth = kCellTextWidth + 1;
constexpr int kMostStatusLines = 4;  // a narrow terminal wraps the status this far
constexpr int kVolumeStep = 10;
constexpr double kMeterFloorDb = -42.0;
// A seek asked for is taken as the order to count from until it is heard, for this long.
constexpr int64_t kSeekPendingNs = 1'000'000'000;

// What the signal handlers touch, all set before they go in.
std::atomic<int> stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "signal handlers need lock-free atomics");
int terminalFd = -1;
termios savedMode{};
char restoreText[256];
size_t restoreLength = 0;

EndingSignals endingSignals;
struct sigaction savedStop[2];

void onStopSignal(int) { stopSignal.store(1); }

// Any other signal that ends the process, on any thread: the terminal back to how it was (only
// what a handler may call), then the signal's own course, the handler being gone.
void onEndingSignal(int sig) {
    if (restoreLength > 0) {
        [[maybe_unused]] const ssize_t written = write(terminalFd, restoreText, restoreLength);
    }
    tcsetattr(terminalFd, TCSANOW, &savedMode);
    std::raise(sig);
}

void appendRestore(const char* capability) {
    if (capability == nullptr || capability == reinterpret_cast<const char*>(-1)) return;
    const size_t length = std::strlen(capability);
    if (restoreLength + length >= sizeof restoreText) return;
    std::memcpy(restoreText + restoreLength, capability, length);
    restoreLength += length;
}

void installHandlers() {
    stopSignal.store(0);
    struct sigaction action {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = onStopSignal;
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &savedStop[0]);
    sigaction(SIGTERM, &action, &savedStop[1]);
    catchEndingSignals(endingSignals, onEndingSignal, false);
}

void removeHandlers() {
    sigaction(SIGINT, &savedStop[0], nullptr);
    sigaction(SIGTERM, &savedStop[1], nullptr);
    releaseEndingSignals(endingSignals);
}

// The terminal in the view's hands for as long as this lives.
class Screen {
public:
    Screen() {
        terminalFd = STDOUT_FILENO;
        tcgetattr(terminalFd, &savedMode);
        installHandlers();
        terminal_ = newterm(nullptr, stdout, stdin);
        if (terminal_ == nullptr) return;
        restoreLength = 0;
        appendRestore(exit_attribute_mode);
        appendRestore(cursor_normal);
        appendRestore(keypad_local);
        appendRestore(exit_ca_mode);
        set_escdelay(kEscapeDelayMs);
        cbreak();
        noecho();
        nonl();
        keypad(stdscr, TRUE);
        curs_set(0);
        timeout(0);
        if (has_colors()) {
            start_color();
            use_default_colors();
            init_pair(1, COLOR_GREEN, -1);
            init_pair(2, COLOR_YELLOW, -1);
            init_pair(3, COLOR_RED, -1);
            init_pair(4, COLOR_CYAN, -1);
            colors_ = true;
        }
    }
    ~Screen() {
        if (terminal_ != nullptr) {
            endwin();
            delscreen(terminal_);
        }
        restoreLength = 0;
        removeHandlers();
    }
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    bool ready() const { return terminal_ != nullptr; }
    bool colors() const { return colors_; }

private:
    SCREEN* terminal_ = nullptr;
    bool colors_ = false;
};

// Everything the screen shows, as last drawn; a part is drawn again only when it changed.
struct Shown {
    int width = -1;
    int height = -1;
    int firstChannel = -1;
    int order = -1;
    int row = -1;
    int statusLines = 0;
    std::vector<std::string> status;
    std::vector<int> meters;
    bool help = false;
};

struct ViewState {
    bool paused = false;
    bool held = false;  // paused, and the music has stopped sounding
    bool loop = true;
    bool help = false;
    int volume = 100;
    int firstChannel = 0;
    int pendingOrder = -1;
    int64_t pendingSinceNs = 0;
};

// Until just after the chunk shown ends, by the clock of what is heard; at once when it has
// ended already (while it was drawn, or while a key was handled). Paused, the music sounds on
// until the device has played out what it holds; once held, the view only waits for keys. A
// device that stalls is looked at again within a chunk's length, never in a spin.
int nextWaitMs(const ViewState& state, uint64_t shownChunk) {
    if (state.held) return kHeldWaitMs;
    const auto frames = static_cast<uint64_t>(chunkFrames);
    const uint64_t heard = playingFrameNumber();  // before the chunk: a boundary between is seen
    if (playingChunkNumber() != shownChunk) return 0;
    const uint64_t end = (shownChunk + 1) * frames;
    const uint64_t left = heard < end ? end - heard : frames - heard % frames;
    return std::clamp(static_cast<int>(left * 1000 / static_cast<uint64_t>(sampleRate)) + 1, 1, 25);
}

// mm:ss, or h:mm:ss from an hour on.
std::string clockText(int64_t ms) {
    if (ms < 0) ms = 0;
    const auto seconds = static_cast<long long>(ms / 1000);
    char text[32];
    if (seconds < 3600) std::snprintf(text, sizeof text, "%02lld:%02lld", seconds / 60, seconds % 60);
    else std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return text;
}

int meterCells(int level, int cells) {
    if (level <= 0) return 0;
    const double db = 20.0 * std::log10(level / 32768.0);
    const long filled = std::lround((db - kMeterFloorDb) / -kMeterFloorDb * cells);
    return static_cast<int>(std::clamp<long>(filled, 0, cells));
}

int visibleChannels(int width, int channels) {
    return std::clamp((width - kRowNumberWidth) / kChannelWidth, 1, std::max(channels, 1));
}

void drawText(int y, int x, const std::string& text, int width) {
    if (width <= 0) return;
    mvaddnstr(y, x, text.c_str(), width);
}

// Where the header's lines are: the title, the status (as many lines as the width needs), the
// channel numbers, the meters and a rule; the pattern below.
struct Layout {
    int width = -1;
    int height = -1;
    int statusLines = 1;
    int channelsY() const { return 1 + statusLines; }
    int metersY() const { return 2 + statusLines; }
    int ruleY() const { return 3 + statusLines; }
    int patternTop() const { return 4 + statusLines; }
};

void drawChannelNumbers(const Song& song, const Layout& layout, int first, int count) {
    const int y = layout.channelsY();
    move(y, 0);
    clrtoeol();
    for (int i = 0; i < count && first + i < song.channelCount; ++i) {
        char label[16];
        std::snprintf(label, sizeof label, "ch %d", first + i + 1);
        mvaddstr(y, kRowNumberWidth + i * kChannelWidth + (kCellTextWidth - static_cast<int>(std::strlen(label))) / 2, label);
    }
}

void drawMeters(const Layout& layout, const std::vector<int>& cells, int count, bool colors) {
    const int y = layout.metersY();
    move(y, 0);
    clrtoeol();
    for (int i = 0; i < count && i < static_cast<int>(cells.size()); ++i) {
        const int x = kRowNumberWidth + i * kChannelWidth;
        for (int c = 0; c < kCellTextWidth; ++c) {
            const bool lit = c < cells[static_cast<size_t>(i)];
            if (lit && colors) {
                const int pair = c < kCellTextWidth * 2 / 3 ? 1 : (c < kCellTextWidth - 2 ? 2 : 3);
                attron(COLOR_PAIR(pair));
                mvaddch(y, x + c, '#');
                attroff(COLOR_PAIR(pair));
            } else {
                mvaddch(y, x + c, lit ? '#' : '.');
            }
        }
    }
}

// The pattern rows around `row` of the pattern at `order`, that row highlighted in the middle.
void drawPattern(const Song& song, const Layout& layout, int order, int row, int first, int count, bool colors) {
    const int width = layout.width;
    const int height = layout.height;
    const int top = layout.patternTop();
    const int rowsShown = height - top - 1;
    if (rowsShown <= 0) return;
    const int middle = top + (rowsShown - 1) / 2;
    const uint8_t patternIndex = song.orderTable[order & 0xFF];
    const bool known = order < song.songLength && patternIndex < song.patternCount;
    const PatternSlot* pattern = known ? &song.patterns[patternIndex] : nullptr;
    for (int y = top; y < top + rowsShown; ++y) {
        const int r = row + (y - middle);
        move(y, 0);
        clrtoeol();
        if (pattern == nullptr || r < 0 || r >= pattern->rowCount) continue;
        const bool audible = r == row;
        if (audible) attron(A_REVERSE | A_BOLD);
        char number[16];
        std::snprintf(number, sizeof number, "%3d|", r);
        if (!audible && colors && r % 4 == 0) attron(COLOR_PAIR(4));
        mvaddstr(y, 0, number);
        if (!audible && colors && r % 4 == 0) attroff(COLOR_PAIR(4));
        std::string line;
        for (int i = 0; i < count && first + i < song.channelCount; ++i) {
            const PatternCell& cell = pattern->cells[static_cast<size_t>(r) * song.channelCount + static_cast<size_t>(first + i)];
            line += cellText(cell);
            line += '|';
        }
        drawText(y, kRowNumberWidth, line, width - kRowNumberWidth);
        if (audible) {
            // The highlight across the whole width.
            for (int x = kRowNumberWidth + static_cast<int>(line.size()); x < width; ++x) mvaddch(y, x, ' ');
            attroff(A_REVERSE | A_BOLD);
        }
    }
}

void drawHelp(int width, int height) {
    static const char* const kLines[] = {
        "Keys",
        "",
        "space        pause / resume",
        "left, right  previous / next order",
        "l            loop the song / stop after one pass",
        "+, -         volume up / down",
        "[, ]         channels shown: scroll left / right",
        "?            this help (any key closes it)",
        "q, Escape    quit",
    };
    const int boxWidth = 54;
    const int boxHeight = static_cast<int>(std::size(kLines)) + 2;
    const int x = std::max(0, (width - boxWidth) / 2);
    const int y = std::max(0, (height - boxHeight) / 2);
    for (int i = 0; i < boxHeight && y + i < height; ++i) {
        move(y + i, x);
        for (int c = 0; c < boxWidth && x + c < width; ++c) addch(' ');
    }
    for (int i = 0; i < static_cast<int>(std::size(kLines)); ++i) drawText(y + 1 + i, x + 3, kLines[i], width - x - 3);
}

// The status in pieces that are never cut: each line takes as many whole pieces as fit.
std::vector<std::string> statusPieces(const Song& song, const ChunkMark& mark, const TickState* tick,
                                      const ViewOptions& options, const ViewState& state) {
    const int order = mark.orderPosition;
    const uint8_t patternIndex = song.orderTable[order];
    const int rows = patternIndex < song.patternCount ? song.patterns[patternIndex].rowCount : 0;
    char orderText[32], pattern[32], row[32], speed[32], bpm[32], volume[32];
    std::snprintf(orderText, sizeof orderText, "order %3d/%-3d", order, song.songLength);
    std::snprintf(pattern, sizeof pattern, "pattern %3d", patternIndex);
    std::snprintf(row, sizeof row, "row %3d/%-3d", mark.row, rows);
    std::snprintf(speed, sizeof speed, "speed %2d", tick != nullptr ? tick->speed : 0);
    std::snprintf(bpm, sizeof bpm, "bpm %3d", tick != nullptr ? tick->bpm : 0);
    std::snprintf(volume, sizeof volume, "vol %3d%%", state.volume);
    // The pause's piece keeps its room when empty, so that pausing does not move the lines.
    return {orderText, pattern, row, clockText(mark.elapsedMs) + " / " + clockText(options.passMs), speed, bpm,
            volume, state.loop ? "loop" : "once", state.paused ? (state.held ? "PAUSED " : "pausing") : "       "};
}

// The pieces laid out in lines of at most `width` columns, two spaces between pieces.
std::vector<std::string> statusLines(const std::vector<std::string>& pieces, int width) {
    std::vector<std::string> wrapped(1);  // not "lines": terminfo's macro
    for (const std::string& piece : pieces) {
        std::string& line = wrapped.back();
        if (line.empty()) line = piece;
        else if (static_cast<int>(line.size() + 2 + piece.size()) <= width) line += "  " + piece;
        else wrapped.push_back(piece);
    }
    for (std::string& line : wrapped) line.erase(line.find_last_not_of(' ') + 1);
    if (wrapped.size() > kMostStatusLines) wrapped.resize(kMostStatusLines);
    return wrapped;
}

// What one wake-up found to show: the chunk being heard, its mark and its tick.
struct Heard {
    uint64_t chunk = 0;
    uint64_t frame = 0;  // the frame counted as heard on waking
    int64_t wokeNs = 0;
    ChunkMark mark{};
    TickState tick;
    bool haveTick = false;
};

Heard readHeard(uint64_t chunk) {
    Heard heard;
    heard.chunk = chunk;
    heard.frame = playingFrameNumber();
    heard.wokeNs = steadyNowNs();
    heard.mark = readChunkMark(chunk);
    heard.haveTick = tickStateAt(heard.mark.elapsedMs, heard.tick);
    return heard;
}

// The next order to seek to: counted from one asked for and not yet heard, else from the one heard.
void seekOrder(const Song& song, ViewState& state, int step) {
    const int64_t now = steadyNowNs();
    const bool pending = state.pendingOrder >= 0 && now - state.pendingSinceNs < kSeekPendingNs;
    const int from = pending ? state.pendingOrder : readChunkMark(playingChunkNumber()).orderPosition;
    const int to = std::clamp(from + step, 0, song.songLength - 1);
    requestOrderJump(to);
    state.pendingOrder = to;
    state.pendingSinceNs = now;
}

enum class KeyEffect { none, changed, quit };

KeyEffect handleKey(int key, const Song& song, ViewState& state) {
    if (key == ERR) return KeyEffect::none;
    if (state.help) {
        state.help = false;  // any key closes it
    } else if (key == 'q' || key == 'Q' || key == 27) {
        return KeyEffect::quit;
    } else if (key == ' ') {
        state.paused = !state.paused;
        pausePlayback(state.paused);
    } else if (key == KEY_LEFT || key == KEY_RIGHT) {
        seekOrder(song, state, key == KEY_RIGHT ? 1 : -1);
    } else if (key == 'l' || key == 'L') {
        state.loop = !state.loop;
    } else if (key == '+' || key == '=' || key == '-' || key == '_') {
        state.volume = std::clamp(state.volume + (key == '+' || key == '=' ? kVolumeStep : -kVolumeStep), 0, 100);
        setWaveDeviceVolume(waveOut, state.volume);
    } else if (key == '[' || key == ']') {
        const int most = std::max(0, song.channelCount - visibleChannels(COLS, song.channelCount));
        state.firstChannel = std::clamp(state.firstChannel + (key == ']' ? 1 : -1), 0, most);
    } else if (key == '?') {
        state.help = true;
    }
    return KeyEffect::changed;
}

// The whole screen again, for a new size or a new shape of the header.
void drawFrame(const Song& song, const ViewOptions& options, const Layout& layout, ViewState& state, Shown& shown) {
    erase();
    shown = Shown{};
    shown.width = layout.width;
    shown.height = layout.height;
    state.firstChannel = std::clamp(state.firstChannel, 0,
                                    std::max(0, song.channelCount - visibleChannels(layout.width, song.channelCount)));
    drawText(0, 0, "pxm play  " + options.name, layout.width);
    move(layout.height - 1, 0);
    clrtoeol();
    drawText(layout.height - 1, 0, "space pause  <- -> order  l loop  + - volume  [ ] channels  ? help  q quit",
             layout.width);
    move(layout.ruleY(), 0);
    hline('-', layout.width);
}

// Draws what changed since the last time.
void drawHeard(const Song& song, const ViewOptions& options, ViewState& state, const Heard& heard, bool colors,
               Shown& shown) {
    const std::vector<std::string> status =
        statusLines(statusPieces(song, heard.mark, heard.haveTick ? &heard.tick : nullptr, options, state), COLS);
    Layout layout;
    layout.width = COLS;
    layout.height = LINES;
    layout.statusLines = static_cast<int>(status.size());
    if (layout.width != shown.width || layout.height != shown.height || layout.statusLines != shown.statusLines) {
        drawFrame(song, options, layout, state, shown);
        shown.statusLines = layout.statusLines;
    }
    const int count = std::min(visibleChannels(layout.width, song.channelCount), song.channelCount - state.firstChannel);
    const bool helpClosed = shown.help && !state.help;
    const bool channelsMoved = state.firstChannel != shown.firstChannel;
    if (channelsMoved) drawChannelNumbers(song, layout, state.firstChannel, count);
    if (status != shown.status) {
        for (int i = 0; i < layout.statusLines; ++i) {
            move(1 + i, 0);
            clrtoeol();
            drawText(1 + i, 0, status[static_cast<size_t>(i)], layout.width);
        }
        shown.status = status;
    }
    std::vector<int> meters(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        meters[static_cast<size_t>(i)] =
            heard.haveTick && !state.held ? meterCells(heard.tick.levels[state.firstChannel + i], kCellTextWidth) : 0;
    }
    if (meters != shown.meters || channelsMoved) {
        drawMeters(layout, meters, count, colors);
        shown.meters = meters;
    }
    const ChunkMark& mark = heard.mark;
    if (!state.help && (mark.orderPosition != shown.order || mark.row != shown.row || channelsMoved || helpClosed)) {
        drawPattern(song, layout, mark.orderPosition, mark.row, state.firstChannel, count, colors);
        shown.order = mark.orderPosition;
        shown.row = mark.row;
    }
    shown.firstChannel = state.firstChannel;
    if (state.help && !shown.help) drawHelp(layout.width, layout.height);
    shown.help = state.help;
    refresh();
}

void logHeard(std::FILE* log, const Heard& heard) {
    std::fprintf(log, "t=%d ms order %d row %d chunk %llu frame %llu woke %lld us at %lld us\n", heard.mark.elapsedMs,
                 heard.mark.orderPosition, heard.mark.row, static_cast<unsigned long long>(heard.chunk),
                 static_cast<unsigned long long>(heard.frame), static_cast<long long>(heard.wokeNs / 1000),
                 static_cast<long long>(steadyNowNs() / 1000));
}

// Looping off: the end of a pass, once it is heard, ends the view. Every pass end is taken
// once heard, so that the ones queued ahead of the sound do not hide it.
bool passEndHeard(const ViewState& state, const ChunkMark& mark) {
    const int32_t passEnd = pendingPassEndMs();
    if (passEnd < 0 || mark.elapsedMs < passEnd) return false;
    takePassEnd(passEnd);
    return !state.loop;
}

}  // namespace

bool viewTerminalUsable() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0' || std::strcmp(term, "dumb") == 0) return false;
    int status = 0;
    if (setupterm(term, STDOUT_FILENO, &status) != OK) return false;
    // Only what the view needs: moving the cursor anywhere.
    const bool addressable = cursor_address != nullptr;
    del_curterm(cur_term);
    return addressable;
}

ViewEnd runPlayView(const Song& song, const ViewOptions& options, std::string& failure) {
    Screen screen;
    if (!screen.ready()) {
        failure = "the terminal cannot hold the view";
        return ViewEnd::failed;
    }
    // The row must change as the chunk is heard: on a busy machine an ordinary thread wakes
    // tens of milliseconds late, more than a chunk.
    raisePriorityBelowAudio();
    ViewState state;
    state.paused = options.startPaused;  // the device started paused
    Shown shown;
    uint64_t lastChunk = UINT64_MAX;
    try {
        for (;;) {
            const int key = getch();
            if (stopSignal.load() != 0) return ViewEnd::signal;
            const KeyEffect effect = handleKey(key, song, state);
            if (effect == KeyEffect::quit) return ViewEnd::quit;

            const uint64_t chunk = playingChunkNumber();
            // Paused, the music sounds on until the device has played out what it holds.
            const bool held = state.paused && isPlaybackHeld();
            const bool chunkChanged = chunk != lastChunk;
            if (chunkChanged || effect == KeyEffect::changed || key == KEY_RESIZE || held != state.held) {
                lastChunk = chunk;
                state.held = held;
                const Heard heard = readHeard(chunk);
                if (state.pendingOrder == heard.mark.orderPosition) state.pendingOrder = -1;
                if (passEndHeard(state, heard.mark)) return ViewEnd::passEnded;
                drawHeard(song, options, state, heard, screen.colors(), shown);
                if (options.log != nullptr && chunkChanged) logHeard(options.log, heard);
            }
            timeout(nextWaitMs(state, lastChunk));
        }
    } catch (const std::exception& error) {
        // The screen is given back (Screen's end) before the caller says what went wrong.
        failure = error.what();
        return ViewEnd::failed;
    }
}

}  // namespace gf::pxm
