/*
 * Feeds byte sequences and timeouts to the escape scanner and checks which key presses it decides.
 * The scanner's state lives in an EscapeScan that the caller keeps and passes to each call, so the
 * order of bytes and timeouts settles the outcome.
 */
#include "platform/escape_scan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// An input as the terminal delivers it: bytes, with '.' standing for "no byte arrived
// within the sequence timeout".
struct Case {
    const char* name;
    std::string input;
    std::string expected;  // one letter per decided key: 'E' Escape, else the key byte
};

// One scan lasts for the whole input, so state left by one sequence reaches the next. A '.' can
// never be tested as a key here.
std::string run(const std::string& input) {
    gf::EscapeScan scan;
    std::string decided;
    // Any other kind adds nothing, which is how undecided and swallowed bytes show up as an empty
    // result.
    auto note = [&](gf::KeyPress press) {
        if (press.kind == gf::KeyKind::escape) decided += 'E';
        if (press.kind == gf::KeyKind::key) decided += static_cast<char>(press.byte);
    };
    for (char c : input) {
        if (c == '.') {
            note(gf::scanEscapeTimeout(scan));
        } else {
            note(gf::scanEscapeByte(scan, static_cast<uint8_t>(c)));
        }
    }
    return decided;
}

TEST(EscapeScan, DecidesKeysFromByteSequences) {
    // In "Escape then arrow", the second ESC decides the first as a press, [A completes an arrow
    // that is dropped, and the timeout finds nothing pending, leaving "E".
    const std::vector<Case> cases = {
        {"lone Escape after the timeout", "\x1b.", "E"},
        {"Escape undecided before the timeout", "\x1b", ""},
        {"arrow up is not Escape", "\x1b[A.", ""},
        {"function key F1 (SS3) is not Escape", "\x1bOP.", ""},
        {"CSI with parameters (F5)", "\x1b[15~.", ""},
        {"CSI with modifiers (Ctrl+Right)", "\x1b[1;5C.", ""},
        {"Alt+q is neither Escape nor q", "\x1bq.", ""},
        {"ordinary keys pass through", "qx", "qx"},
        {"keys after a sequence are keys again", "\x1b[Bq", "q"},
        {"double Escape: the first is a press of its own", "\x1b\x1b.", "EE"},
        {"Escape then arrow", "\x1b\x1b[A.", "E"},
        {"unfinished sequence dropped at the timeout", "\x1b[1.q", "q"},
        {"ESC inside a CSI starts over", "\x1b[1\x1b.", "E"},
        {"timeout with nothing pending decides nothing", "..", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.input), c.expected) << c.name;
}

TEST(EscapeScan, PendingOnlyWhileASequenceMayContinue) {
    gf::EscapeScan scan;
    EXPECT_FALSE(gf::escapeScanPending(scan));
    gf::scanEscapeByte(scan, 0x1b);
    EXPECT_TRUE(gf::escapeScanPending(scan));
    gf::scanEscapeByte(scan, '[');
    EXPECT_TRUE(gf::escapeScanPending(scan));
    gf::scanEscapeByte(scan, 'A');
    // The letter ends the sequence, so the scan stops pending without a timeout.
    EXPECT_FALSE(gf::escapeScanPending(scan));
}

}  // namespace
