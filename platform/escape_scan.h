// Tells a lone Escape key from the escape sequences that other keys send (arrows, function
// keys, Alt+key): pure byte logic, the timing comes from the caller.
#pragma once

#include <cstdint>

namespace gf {

// How long to wait after an ESC byte for the rest of a sequence: terminals send a key's
// whole sequence at once, so anything arriving later is a separate key press.
inline constexpr int escapeSequenceTimeoutMs = 50;

enum class EscapeScanState : uint8_t {
    idle,         // between keys
    afterEscape,  // an ESC arrived; a lone Escape unless more follows quickly
    inCsi,        // inside ESC [ ... up to the final byte
    inSs3,        // after ESC O, one byte to come
};

struct EscapeScan {
    EscapeScanState state = EscapeScanState::idle;
};

enum class KeyKind : uint8_t {
    none,    // nothing complete yet, or part of a sequence
    escape,  // the Escape key on its own
    key,     // an ordinary key; its byte is in `byte`
};

struct KeyPress {
    KeyKind kind = KeyKind::none;
    uint8_t byte = 0;
};

// Feeds one input byte.
KeyPress scanEscapeByte(EscapeScan& scan, uint8_t byte);
// No byte came within escapeSequenceTimeoutMs (or input ended): settles what is pending.
KeyPress scanEscapeTimeout(EscapeScan& scan);
// True when the scanner waits for the rest of a sequence, so a timeout must be armed.
bool escapeScanPending(const EscapeScan& scan);

}  // namespace gf
