/*
 * Turns the raw bytes of a pattern cell into text, one function a column, joined by cellText. Each
 * function returns the same width for every byte value, unknown ones included, so rows stay
 * aligned.
 */
#include "view/pattern_text.h"

namespace gf::pxm {

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::string hexByte(uint8_t value) { return {kHexDigits[value >> 4], kHexDigits[value & 15]}; }

}  // namespace

std::string noteText(uint8_t note) {
    static constexpr const char* kNames[12] = {"C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-"};
    if (note == 0) return "...";
    if (note == 97) return "===";
    if (note > 97) return "???";
    // Notes count from 1: 49 gives n = 48, so "C-" and octave 4. The checks above cap n at 95,
    // keeping the octave one digit.
    const int n = note - 1;
    return std::string(kNames[n % 12]) + static_cast<char>('0' + n / 12);
}

std::string instrumentText(uint8_t instrument) { return instrument == 0 ? ".." : hexByte(instrument); }

std::string volumeText(uint8_t volume) {
    if (volume < 0x10) return "..";
    // Set volumes are stored 0x10 up, so volume 0 (0x10) differs from an empty column.
    if (volume <= 0x50) return hexByte(static_cast<uint8_t>(volume - 0x10));
    if (volume < 0x60) return "??";
    // The kinds of 0x60..0xF0, each with its parameter in the low nibble.
    static constexpr char kKinds[] = "-+DUSVPLRM";
    // 0xC3 picks index 12 - 6 = 6, giving "P3".
    return {kKinds[(volume >> 4) - 6], kHexDigits[volume & 15]};
}

std::string effectText(uint8_t effect, uint8_t param) {
    // Effect 0 with a parameter still shows: 0x37 gives "037".
    if (effect == 0 && param == 0) return "...";
    // 0..9 as digits, 10 onward as letters from A: G is 16, K 20, X 33.
    const char letter = effect < 10 ? static_cast<char>('0' + effect) : (effect < 36 ? static_cast<char>('A' + effect - 10) : '?');
    return letter + hexByte(param);
}

std::string cellText(const PatternCell& cell) {
    return noteText(cell.note) + ' ' + instrumentText(cell.instrument) + ' ' + volumeText(cell.volume) + ' ' +
           effectText(cell.effect, cell.param);
}

}  // namespace gf::pxm
