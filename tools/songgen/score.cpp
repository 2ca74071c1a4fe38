/*
 * Turns a text score into the note cells of a tracker module. The whole text is read first into
 * one source for each pattern, so song-wide settings may stand before or after the patterns that
 * need them. Pattern numbers are then checked and the patterns arranged in number order: the parts
 * write through a shared Writer, the fx lines follow, and the pattern break and opening tempo come
 * last. A cell takes one effect, so a clash anywhere along that path stops the run with an error
 * naming a score line.
 */
#include "tools/songgen/score.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

namespace gf::tools {

namespace {

// Notes run from 1 to 96 (B-7 is 7 * 12 + 11 + 1), so 97 is the first number free for a release.
constexpr uint8_t kKeyOff = 97;
constexpr uint8_t kEffectArpeggio = 0x0;
constexpr uint8_t kEffectTonePorta = 0x3;
constexpr uint8_t kEffectVibrato = 0x4;
constexpr uint8_t kEffectBreak = 0xD;
constexpr uint8_t kEffectSpeed = 0xF;
constexpr uint8_t kVolumeSet = 0x10;      // volume column: 0x10 + volume
constexpr uint8_t kVolumeSlideDown = 0x60;

// A volume of 0 means none was given, and Writer::note then leaves the volume column empty. The
// number stays with the line when another pattern copies it, so errors name the place where it was
// written.
struct Line {
    int number = 0;
    std::string style;        // empty for written-out notes
    int instrument = 0;
    int volume = 0;
    std::string tokens;
};

// Chords and effects stay as text until arrangePattern reads them. Each part has one line, so a
// later line for the same part replaces the earlier one.
struct PatternSource {
    int number = -1;
    int line = 0;
    std::vector<std::string> chords;
    std::map<int, Line> parts;
    std::vector<std::pair<int, std::string>> effects;  // (line, "part row effect")
};

// A comment starts with a "#" that stands alone (a sharp such as C#4 is part of a word).
std::string withoutComment(const std::string& line) {
    for (size_t i = 0; i < line.size(); ++i)
        if (line[i] == '#' && (i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1]))) &&
            (i + 1 == line.size() || std::isspace(static_cast<unsigned char>(line[i + 1]))))
            return line.substr(0, i);
    return line;
}

[[noreturn]] void fail(int line, const std::string& what) {
    throw std::runtime_error("score line " + std::to_string(line) + ": " + what);
}

int partNumber(const std::string& name) {
    static const std::map<std::string, int> names{{"lead", kLead},   {"counter", kCounter}, {"bass", kBass},
                                                  {"chord", kChord}, {"pad", kPad},         {"drums", kDrums}};
    const auto it = names.find(name);
    return it == names.end() ? -1 : it->second;
}

// Returns 0 for C up to 11 for B, or -1 when the name does not start with A to G. The caller reads
// on from used, as an octave or a chord quality: "Bbm7" gives 10 with used 2, leaving "m7".
int pitchClass(const std::string& name, size_t& used) {
    static const int base[7] = {9, 11, 0, 2, 4, 5, 7};  // A..G
    used = 0;
    if (name.empty() || name[0] < 'A' || name[0] > 'G') return -1;
    int pc = base[name[0] - 'A'];
    used = 1;
    // A flat adds 11 rather than taking 1 away, so the sum never goes below 0: Bb is 11 + 11 = 22,
    // and 22 % 12 = 10.
    if (name.size() > 1 && name[1] == '#') pc += 1, used = 2;
    else if (name.size() > 1 && name[1] == 'b') pc += 11, used = 2;
    return pc % 12;
}

struct Chord {
    int root = 0;                 // pitch class
    std::vector<int> intervals;   // above the root, root first
};

Chord parseChord(const std::string& symbol, int line) {
    size_t used;
    Chord c;
    c.root = pitchClass(symbol, used);
    if (c.root < 0) fail(line, "not a chord: '" + symbol + "'");
    // Every quality has three tones of at most 11 semitones, because arpeggioParam packs the upper
    // two into four bits each. Sixth and seventh chords give up their fifth for this: "7" keeps 4
    // and 10.
    static const std::map<std::string, std::vector<int>> qualities{
        {"", {0, 4, 7}},     {"m", {0, 3, 7}},      {"7", {0, 4, 10}}, {"m7", {0, 3, 10}},
        {"dim", {0, 3, 6}},  {"maj7", {0, 4, 11}},  {"6", {0, 4, 9}},  {"m6", {0, 3, 9}},
        {"sus", {0, 5, 7}},  {"aug", {0, 4, 8}}};
    const auto it = qualities.find(symbol.substr(used));
    if (it == qualities.end()) fail(line, "unknown chord quality in '" + symbol + "'");
    c.intervals = it->second;
    return c;
}

// The fifth of a chord (diminished or augmented where the chord has one).
int fifthOf(const Chord& c) {
    for (int i : {7, 6, 8})
        if (std::find(c.intervals.begin(), c.intervals.end(), i) != c.intervals.end()) return i;
    return 7;
}

// Lowest note with pitch class pc at or above `low`.
int noteFrom(int pc, int low) {
    // Note numbers start at 1 for C-0, hence the n - 1. pc has to be 0 to 11, or the loop would
    // find no match. From low 20, C (0) gives 25 and G (7) gives 20 itself.
    int n = low;
    while ((n - 1) % 12 != pc) ++n;
    return n;
}

// Gives the part writers row-checked access to one pattern. It holds a reference, so the pattern
// must outlive it. rows is the played length, not the stored one: with 48 of 64 rows played, row
// 48 is refused.
class Writer {
public:
    Writer(packer::PatternDescription& p, int rows) : pattern_(p), rows_(rows) {}
    packer::CellDescription& cell(int row, int part, int line) {
        if (row < 0 || row >= rows_) fail(line, "row " + std::to_string(row) + " is outside the pattern");
        // Cells lie row by row, kPartCount to a row: row 4 of kPad is 4 * 6 + 4 = 28.
        return pattern_.cells[static_cast<size_t>(row) * kPartCount + static_cast<size_t>(part)];
    }
    // Leaves any effect in the cell alone, and replaces a note written there before. A volume of 0
    // or less does not touch the volume column, and one above 64 is written as 64.
    void note(int row, int part, int note, int instrument, int volume, int line) {
        packer::CellDescription& c = cell(row, part, line);
        c.note = static_cast<uint8_t>(note);
        c.instrument = static_cast<uint8_t>(instrument);
        if (volume > 0) c.volume = static_cast<uint8_t>(kVolumeSet + std::min(volume, 64));
    }
    void effect(int row, int part, int effect, int param, int line) {
        packer::CellDescription& c = cell(row, part, line);
        // An arpeggio has effect number 0, so the parameter must be tested too to see that the
        // cell is taken.
        if (c.effect || c.param) fail(line, "two effects in one cell (row " + std::to_string(row) + ")");
        c.effect = static_cast<uint8_t>(effect);
        c.param = static_cast<uint8_t>(param);
    }

private:
    packer::PatternDescription& pattern_;
    int rows_;
};

// Written-out notes: NOTE[/ROWS][modifiers], "r" a release, "-" a hold, "|" a bar line.
// Modifiers: "~" vibrato after the first beat, ">" fade, "@V" volume, a leading "p" slides in.
void writeNotes(Writer& w, const Line& l, int part, int rows, int rowsPerBar) {
    std::istringstream tokens(l.tokens);
    std::string t;
    // The length carries over from token to token: in "C4/8 D4" both notes last 8 rows. Until a
    // length is given, notes last 4.
    int row = 0, length = 4;
    while (tokens >> t) {
        if (t == "|") {
            if (row % rowsPerBar != 0) fail(l.number, "bar line at row " + std::to_string(row) + ", not at a bar start");
            continue;
        }
        bool slide = false;
        if (t[0] == 'p') slide = true, t = t.substr(1);
        size_t pos = 0;
        int note = 0;
        if (t[0] == 'r' || t[0] == '-') {
            // 0 stands for a hold: no note is written below, but the rows still pass and modifiers
            // still apply to them.
            note = t[0] == 'r' ? kKeyOff : 0;
            pos = 1;
        } else {
            size_t used;
            const int pc = pitchClass(t, used);
            if (pc < 0 || used >= t.size() || t[used] < '0' || t[used] > '7') fail(l.number, "not a note: '" + t + "'");
            note = (t[used] - '0') * 12 + pc + 1;
            pos = used + 1;
        }
        if (pos < t.size() && t[pos] == '/') {
            char* end;
            length = static_cast<int>(std::strtol(t.c_str() + pos + 1, &end, 10));
            pos = static_cast<size_t>(end - t.c_str());
            if (length < 1) fail(l.number, "bad length in '" + t + "'");
        }
        bool vibrato = false, fade = false;
        // Starts from the line's volume for every token, so "@V" holds for one note only, unlike
        // the length.
        int volume = l.volume;
        while (pos < t.size()) {
            const char m = t[pos++];
            if (m == '~') vibrato = true;
            else if (m == '>') fade = true;
            else if (m == '@') {
                char* end;
                volume = static_cast<int>(std::strtol(t.c_str() + pos, &end, 10));
                pos = static_cast<size_t>(end - t.c_str());
            } else fail(l.number, "unknown modifier in '" + t + "'");
        }
        // Checked before the token writes anything, so the loops below stay inside the played
        // rows. Notes that end early are accepted and leave the remaining rows empty.
        if (row + length > rows) fail(l.number, "notes run past the end of the pattern");
        if (note == kKeyOff) w.note(row, part, kKeyOff, 0, 0, l.number);
        else if (note) w.note(row, part, note, l.instrument, volume, l.number);
        int first = 1;
        if (slide) {
            // The slide fills the effect column for up to four rows, the first with its speed and
            // the others with 0 to carry on. Moving first to 4 keeps vibrato off those cells,
            // which would otherwise fail as a second effect.
            w.effect(row, part, kEffectTonePorta, 0x0C, l.number);
            for (int i = 1; i < std::min(length, 4); ++i) w.effect(row + i, part, kEffectTonePorta, 0, l.number);
            first = 4;
        }
        // Notes of four rows or fewer get no vibrato. A 6-row note has it on rows 4 and 5, the
        // first with 0x62 and the second with 0, which keeps the setting.
        if (vibrato)
            for (int i = std::max(first, 4); i < length; ++i) w.effect(row + i, part, kEffectVibrato, i == std::max(first, 4) ? 0x62 : 0, l.number);
        // The fade sits in the volume column, so it can share rows with a slide or vibrato. The
        // first row is left out to keep the note's own volume.
        if (fade)
            for (int i = 1; i < length; ++i) w.cell(row + i, part, l.number).volume = kVolumeSlideDown + 1;
        row += length;
    }
}

// Plays the root at each bar start. In the alt and walk styles, a bar whose chord equals the one
// before gets the fifth instead: a second bar of C plays 20 (G-1) rather than 25 (C-2).
void writeBass(Writer& w, const Line& l, const std::vector<Chord>& chords, int rowsPerBar) {
    constexpr int kLow = 20;  // G-1: the roots lie in G-1..F#2
    for (size_t bar = 0; bar < chords.size(); ++bar) {
        const Chord& c = chords[bar];
        const int row = static_cast<int>(bar) * rowsPerBar;
        int note = noteFrom(c.root, kLow);
        const bool repeated = bar > 0 && chords[bar - 1].root == c.root && chords[bar - 1].intervals == c.intervals;
        if ((l.style == "alt" || l.style == "walk") && repeated) note = noteFrom((c.root + fifthOf(c)) % 12, kLow);
        w.note(row, kBass, note, l.instrument, l.volume, l.number);
        if (l.style == "walk") {
            // Beat three moves toward the next bar: the chord tone nearest the next root (other than
            // the note just played), so the line moves without clashing with the chord.
            const int beat3 = row + 2 * rowsPerBar / 3;
            const int target = noteFrom(bar + 1 < chords.size() ? chords[bar + 1].root : c.root, kLow);
            int best = 0;
            for (int interval : c.intervals)
                for (int octave : {0, 12}) {
                    // Each chord tone is tried in its usual place and an octave lower, down to
                    // note 15. From C to F, the note just played is 25 and the target 30. That
                    // leaves 17, 29 and 20, and 29 (E-2) wins at distance 1. On a tie the first
                    // one found stays.
                    const int n = noteFrom((c.root + interval) % 12, kLow) + octave - 12;
                    if (n < kLow - 5 || n == note) continue;
                    if (!best || std::abs(n - target) < std::abs(best - target)) best = n;
                }
            w.note(beat3, kBass, best, l.instrument, l.volume * 3 / 4, l.number);
        } else if (l.style != "oom" && l.style != "alt") fail(l.number, "bass styles: oom, alt, walk");
    }
}

// Packs the upper two tones into one byte: a major chord (4, 7) gives 0x47 and "m7" (3, 10) gives
// 0x3A.
int arpeggioParam(const Chord& c) {
    return (c.intervals[1] << 4) | c.intervals[2];
}

void writeChords(Writer& w, const Line& l, const std::vector<Chord>& chords, int rowsPerBar) {
    constexpr int kLow = 42;  // F-3
    const int beat = rowsPerBar / 3;
    for (size_t bar = 0; bar < chords.size(); ++bar) {
        const Chord& c = chords[bar];
        const int start = static_cast<int>(bar) * rowsPerBar;
        const int note = noteFrom(c.root, kLow);
        if (l.style == "pahpah") {
            // Beats two and three, short: the arpeggio makes one channel a chord.
            for (int b = 1; b < 3; ++b) {
                const int row = start + b * beat;
                w.note(row, kChord, note, l.instrument, b == 1 ? l.volume : l.volume * 7 / 8, l.number);
                // The arpeggio stops one row short of the beat to leave the last row for the
                // release. With beats of 4 rows, beat two sounds on rows 4 to 6 and is released on
                // row 7.
                for (int i = 0; i < beat - 1; ++i) w.effect(row + i, kChord, kEffectArpeggio, arpeggioParam(c), l.number);
                w.note(row + beat - 1, kChord, kKeyOff, 0, 0, l.number);
            }
        } else if (l.style == "held") {
            w.note(start, kChord, note, l.instrument, l.volume, l.number);
            for (int i = 0; i < rowsPerBar; ++i) w.effect(start + i, kChord, kEffectArpeggio, arpeggioParam(c), l.number);
        } else fail(l.number, "chord styles: pahpah, held");
    }
}

// One long note a bar on a chord tone, led smoothly from the previous one; repeated tones are held.
void writePad(Writer& w, const Line& l, const std::vector<Chord>& chords, int rowsPerBar) {
    if (l.style != "hold") fail(l.number, "pad styles: hold");
    int previous = 0;
    for (size_t bar = 0; bar < chords.size(); ++bar) {
        const Chord& c = chords[bar];
        // 1000 is more than any distance here, so the first match is taken. Notes 44 to 56 cover
        // all twelve pitch classes, so every chord finds a note.
        int best = 0, bestScore = 1000;
        for (size_t i = 1; i < c.intervals.size(); ++i)  // third and fifth or seventh, never the root
            for (int n = 44; n <= 56; ++n) {              // G-3..G-4
                if ((n - 1) % 12 != (c.root + c.intervals[i]) % 12) continue;
                // The first bar has no earlier note and is led from 46 (A-3). C then opens on 44
                // (G-3), and a following F moves to 46, two away, rather than to 49, five away.
                const int score = previous ? std::abs(n - previous) : std::abs(n - 46);
                if (score < bestScore) best = n, bestScore = score;
            }
        // With no new cell the old note rings on: going from C to Em keeps G-3.
        if (best != previous) w.note(static_cast<int>(bar) * rowsPerBar, kPad, best, l.instrument, l.volume, l.number);
        previous = best;
    }
}

// Broken chords in eighths: root, third, fifth, octave, fifth, third.
void writeBrokenChords(Writer& w, const Line& l, const std::vector<Chord>& chords, int rowsPerBar) {
    if (l.style != "arp") fail(l.number, "counter styles: arp");
    // rowsPerBar should divide by 6 for the six notes to fill the bar evenly. With 12 rows a step
    // is 2, and C major plays 49, 53, 56, 61, 56, 53.
    const int step = rowsPerBar / 6;
    for (size_t bar = 0; bar < chords.size(); ++bar) {
        const Chord& c = chords[bar];
        const int root = noteFrom(c.root, 49);  // C-4..B-4
        const int shape[6] = {0, c.intervals[1], c.intervals[2], 12, c.intervals[2], c.intervals[1]};
        for (int i = 0; i < 6; ++i)
            w.note(static_cast<int>(bar) * rowsPerBar + i * step, kCounter, root + shape[i], l.instrument,
                   i == 0 ? l.volume : l.volume * 3 / 4, l.number);
    }
}

struct KitPiece {
    int instrument;
    int volume;
};

void writeDrums(Writer& w, const Line& l, const std::map<char, KitPiece>& kit, int rows) {
    std::string grid;
    for (char ch : l.tokens)
        if (ch != ' ' && ch != '|') grid += ch;
    if (grid.empty()) fail(l.number, "empty drum grid");
    for (int row = 0; row < rows; ++row) {
        // A grid shorter than the pattern repeats: 12 characters play four times in 48 rows.
        const char ch = grid[static_cast<size_t>(row) % grid.size()];
        if (ch == '.') continue;
        const auto it = kit.find(ch);
        if (it == kit.end()) fail(l.number, std::string("no kit piece '") + ch + "'");
        // Volumes are out of 64: a piece at 48 on a line at 32 plays at 48 * 32 / 64 = 24.
        w.note(row, kDrums, noteNumber("C4"), it->second.instrument, it->second.volume * l.volume / 64, l.number);
    }
}

int hexParam(const std::string& s, int line) {
    char* end;
    const long v = std::strtol(s.c_str(), &end, 16);
    if (*end || v < 0 || v > 255) fail(line, "bad parameter '" + s + "'");
    return static_cast<int>(v);
}

}  // namespace

// The octave digit must come last and be 0 to 7, so valid names give 1 to 96 and 0 is free to mean
// no note. "Bb2" is 2 * 12 + 10 + 1 = 35.
int noteNumber(const std::string& name) {
    size_t used;
    const int pc = pitchClass(name, used);
    if (pc < 0 || used + 1 != name.size() || name[used] < '0' || name[used] > '7') return 0;
    return (name[used] - '0') * 12 + pc + 1;
}

namespace {

// The score as read: the song-wide settings in `score`, the drum kit and each pattern's lines.
struct ScoreSource {
    Score score;
    std::map<char, KitPiece> kit;
    std::map<int, PatternSource> patterns;
};

// A part's line: "PART [STYLE] [INSTRUMENT [VOLUME]] [: TOKENS]", or "drums [VOLUME] : GRID".
Line readPartLine(const std::string& line, int part, int number) {
    Line l;
    l.number = number;
    const size_t colon = line.find(':');
    std::istringstream head(line.substr(0, colon));
    std::string key, word;
    head >> key;
    if (head >> word) {
        if (!std::isdigit(static_cast<unsigned char>(word[0]))) {
            l.style = word;
            head >> l.instrument;
        } else {
            l.instrument = std::stoi(word);
        }
        head >> l.volume;
    }
    if (part == kDrums) {
        // A drums line names no instrument, so the number read as one is really its volume, 64 if
        // left out. The kit supplies the instruments.
        l.volume = l.instrument ? l.instrument : 64;
        l.instrument = 0;
    }
    if (colon != std::string::npos) l.tokens = line.substr(colon + 1);
    return l;
}

// A line inside a pattern: use, chords, fx, drop, or a part.
void readPatternLine(ScoreSource& source, PatternSource& current, const std::string& key, std::istringstream& words,
                     const std::string& line, int number) {
    if (key == "use") {
        int n;
        words >> n;
        if (!source.patterns.count(n) || n == current.number) fail(number, "use: no earlier pattern " + std::to_string(n));
        const PatternSource& from = source.patterns.at(n);
        // Replaces the chords and parts gathered so far, so "use" belongs before the lines that
        // alter the copy. Effects are not copied.
        current.chords = from.chords;
        current.parts = from.parts;
    } else if (key == "chords") {
        current.chords.clear();
        std::string c;
        while (words >> c)
            if (c != "|") current.chords.push_back(c);
    } else if (key == "fx") {
        std::string rest;
        std::getline(words, rest);
        current.effects.emplace_back(number, rest);
    } else if (key == "drop") {
        std::string part;
        words >> part;
        current.parts.erase(partNumber(part));
    } else {
        const int part = partNumber(key);
        if (part < 0) fail(number, "unknown part '" + key + "'");
        current.parts[part] = readPartLine(line, part, number);
    }
}

ScoreSource readScore(const std::string& text) {
    ScoreSource source;
    Score& score = source.score;
    // Points into a std::map, whose elements stay in place when others are added.
    PatternSource* current = nullptr;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    while (std::getline(in, raw)) {
        ++number;
        const std::string line = withoutComment(raw);
        std::istringstream words(line);
        std::string key;
        if (!(words >> key)) continue;
        if (key == "orders" || key == "unplayed") {
            int v;
            auto& list = key == "orders" ? score.orders : score.unplayedOrders;
            while (words >> v) list.push_back(static_cast<uint8_t>(v));
        } else if (key == "rows") {
            words >> score.patternRows >> score.playedRows >> score.rowsPerBar;
        } else if (key == "tempo") {
            words >> score.speed >> score.bpm;
        } else if (key == "kit") {
            std::string piece;
            // The loop reads as many groups of piece, instrument and volume as the line holds.
            // Only the first character of a piece's name counts, and a repeated one replaces the
            // earlier entry.
            KitPiece k{};
            while (words >> piece >> k.instrument >> k.volume) source.kit[piece[0]] = k;
        } else if (key == "pattern") {
            int n;
            if (!(words >> n) || n < 0 || n > 255) fail(number, "expected: pattern NUMBER [title]");
            if (source.patterns.count(n)) fail(number, "pattern " + std::to_string(n) + " given twice");
            current = &source.patterns[n];
            current->number = n;
            current->line = number;
        } else {
            if (!current) fail(number, "'" + key + "' outside a pattern");
            readPatternLine(source, *current, key, words, line, number);
        }
    }
    return source;
}

// Patterns numbered from 0 without a gap, and every order entry naming one of them.
void checkPatternNumbers(const ScoreSource& source) {
    const auto& patterns = source.patterns;
    if (patterns.empty()) throw std::runtime_error("score: no patterns");
    // Keys are unique and never negative, so finding every number below the size proves there is
    // no gap. arrangeScore depends on this: it appends patterns in key order, and order entries
    // then index that list.
    for (int n = 0; n < static_cast<int>(patterns.size()); ++n)
        if (!patterns.count(n)) throw std::runtime_error("score: pattern " + std::to_string(n) + " is missing");
    for (uint8_t o : source.score.orders)
        if (o >= patterns.size()) throw std::runtime_error("score: order entry names missing pattern " + std::to_string(o));
}

void writePart(Writer& w, int part, const Line& l, const std::vector<Chord>& chords, const ScoreSource& source) {
    const Score& score = source.score;
    // Tested first, because a drums line without a style would otherwise be read as written-out
    // notes.
    if (part == kDrums) writeDrums(w, l, source.kit, score.playedRows);
    else if (l.style.empty()) writeNotes(w, l, part, score.playedRows, score.rowsPerBar);
    else if (part == kBass) writeBass(w, l, chords, score.rowsPerBar);
    else if (part == kChord) writeChords(w, l, chords, score.rowsPerBar);
    else if (part == kPad) writePad(w, l, chords, score.rowsPerBar);
    else if (part == kCounter) writeBrokenChords(w, l, chords, score.rowsPerBar);
    else fail(l.number, "this part takes written-out notes");
}

// "fx PART ROW EPP": effect E (one base-36 digit) with parameter PP on the part's row.
void writeEffectLine(Writer& w, const std::string& fx, int line) {
    std::istringstream words(fx);
    std::string part, code;
    int row;
    if (!(words >> part >> row >> code) || partNumber(part) < 0 || code.size() != 3)
        fail(line, "expected: fx PART ROW EPP (effect digit, two hex digits)");
    const int effect = static_cast<int>(std::strtol(code.substr(0, 1).c_str(), nullptr, 36));
    w.effect(row, partNumber(part), effect, hexParam(code.substr(1), line), line);
}

packer::PatternDescription arrangePattern(int n, const PatternSource& src, const ScoreSource& source) {
    const Score& score = source.score;
    packer::PatternDescription p;
    p.rows = score.patternRows;
    p.cells.resize(static_cast<size_t>(p.rows) * kPartCount);
    // Limited to the played rows, so the stored rows after the break keep their default cells.
    Writer w(p, score.playedRows);
    std::vector<Chord> chords;
    for (const std::string& c : src.chords) chords.push_back(parseChord(c, src.line));
    // 48 rows at 12 a bar make 4 bars. The styled writers take their bar count from the chord
    // list, so it must match exactly.
    const int bars = score.playedRows / score.rowsPerBar;
    for (const auto& [part, l] : src.parts) {
        const bool needsChords = !l.style.empty();
        if (needsChords && static_cast<int>(chords.size()) != bars)
            fail(l.number, "pattern " + std::to_string(n) + " needs " + std::to_string(bars) + " chords");
        writePart(w, part, l, chords, source);
    }
    // Comes after the parts, so a clash with an effect that a part has written is reported on the
    // fx line.
    for (const auto& [line, fx] : src.effects) writeEffectLine(w, fx, line);
    // Every pattern ends with a break on its last played row; the first row of the song sets the tempo.
    w.effect(score.playedRows - 1, kDrums, kEffectBreak, 0, src.line);
    if (n == 0) {
        // Speed and tempo share one effect number, but a cell holds one effect, so they go on two
        // channels. Both cells must still be free: a slide on the first pad note of pattern 0
        // fails here.
        w.effect(0, kDrums, kEffectSpeed, score.speed, src.line);
        w.effect(0, kPad, kEffectSpeed, score.bpm, src.line);
    }
    return p;
}

}  // namespace

Score arrangeScore(const std::string& text) {
    ScoreSource source = readScore(text);
    checkPatternNumbers(source);
    for (const auto& [n, src] : source.patterns) source.score.patterns.push_back(arrangePattern(n, src, source));
    // A member of a local object is not moved by itself on return, so std::move saves copying
    // every pattern.
    return std::move(source.score);
}

}  // namespace gf::tools
