/*
 * Collects the digits as one integer and counts the decimal places as a power of ten, dividing
 * once at the end; whole numbers take the same path after a check for a point.
 */
#include "platform/plain_number.h"

namespace gf {

// Digits over a power of ten, both exact in a double, divide to the nearest double.
bool parsePlainDecimal(const char* text, double& value) {
    int64_t digits = 0;
    int64_t scale = 1;
    int count = 0;
    bool point = false;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c == '.' && !point) {
            point = true;
        } else if (*c >= '0' && *c <= '9' && count < 15) {
            // "2.5" gives digits 25 and scale 10.
            digits = digits * 10 + (*c - '0');
            if (point) scale *= 10;
            ++count;
        } else {
            return false;
        }
    }
    // Refuses "" and a lone ".".
    if (count == 0) return false;
    value = static_cast<double>(digits) / static_cast<double>(scale);
    return true;
}

bool parseWholeNumber(const char* text, int64_t& value) {
    for (const char* c = text; *c != '\0'; ++c)
        if (*c == '.') return false;
    double whole = 0.0;
    if (!parsePlainDecimal(text, whole)) return false;
    // Fifteen digits stay below 2^53, so the double holds the integer exactly.
    value = static_cast<int64_t>(whole);
    return true;
}

}  // namespace gf
