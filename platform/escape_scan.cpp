#include "platform/escape_scan.h"

namespace gf {

namespace {

constexpr uint8_t escByte = 0x1B;

KeyPress none() { return {}; }
KeyPress escape() { return {KeyKind::escape, escByte}; }

}  // namespace

KeyPress scanEscapeByte(EscapeScan& scan, uint8_t byte) {
    switch (scan.state) {
        case EscapeScanState::idle:
            if (byte == escByte) {
                scan.state = EscapeScanState::afterEscape;
                return none();
            }
            return {KeyKind::key, byte};
        case EscapeScanState::afterEscape:
            if (byte == '[') {
                scan.state = EscapeScanState::inCsi;
                return none();
            }
            if (byte == 'O') {
                scan.state = EscapeScanState::inSs3;
                return none();
            }
            if (byte == escByte) {
                // Escape pressed twice in quick succession: the first press stands on its
                // own, the second may still start a sequence.
                return escape();
            }
            // Alt+key: neither Escape nor the key itself.
            scan.state = EscapeScanState::idle;
            return none();
        case EscapeScanState::inCsi:
            if (byte >= 0x20 && byte <= 0x3F) return none();  // parameters, intermediates
            if (byte == escByte) {
                scan.state = EscapeScanState::afterEscape;  // broken sequence, new ESC
                return none();
            }
            scan.state = EscapeScanState::idle;  // final byte (or junk) ends it
            return none();
        case EscapeScanState::inSs3:
            scan.state = byte == escByte ? EscapeScanState::afterEscape : EscapeScanState::idle;
            return none();
    }
    return none();
}

KeyPress scanEscapeTimeout(EscapeScan& scan) {
    const bool lone = scan.state == EscapeScanState::afterEscape;
    scan.state = EscapeScanState::idle;  // an unfinished sequence is dropped
    return lone ? escape() : none();
}

bool escapeScanPending(const EscapeScan& scan) { return scan.state != EscapeScanState::idle; }

}  // namespace gf
