#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <limits>
#include <vector>

#include "replayer/pitch_math.h"

namespace gf {
namespace {

TEST(RoundToInt, NearestWithTiesToEvenAndTheLow32Bits) {
    struct Case {
        double value;
        int32_t expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases = {
        {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-2.5, -2}, {-3.5, -4}, {4181.5, 4182},
        {2.4999999999999996, 2}, {2.5000000000000004, 3}, {-1.0, -1}, {127.5, 128}, {182.9, 183},
        // Beyond 32 bits only the low 32 bits stay.
        {2147483648.0, INT32_MIN}, {4294967296.0 + 5.0, 5}, {-4294967296.0 - 1.0, -1},
        {8363.0 * 1048576.0, 179306496}, {4294967295.5, 0}, {9007199254740993.0, 0},
        {1e300, 0}, {-1e300, 0},
        // Non-finite values give 0.
        {inf, 0}, {-inf, 0}, {std::nan(""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(roundToInt(c.value), c.expected);
    }
}

// The auto-vibrato sine is rounded from extended precision: just above or below a half there
// stays on its side, where rounding to double first would make it a tie.
TEST(RoundToInt, ExtendedPrecisionJustOffAHalf) {
    if (std::numeric_limits<long double>::digits <= std::numeric_limits<double>::digits) GTEST_SKIP();
    const long double tiny = std::ldexp(1.0L, -60);
    EXPECT_EQ(roundToInt(2.5L + tiny), 3);
    EXPECT_EQ(roundToInt(3.5L - tiny), 3);
    EXPECT_EQ(roundToInt(-2.5L - tiny), -3);
    EXPECT_EQ(roundToInt(2.5L), 2);
}

// The double form exists so that the Windows program carries no long-double library code; it
// must give what the extended one gives for every double: halves, their neighbours, values in
// (-1, 0) where a fraction is not exact in double, magnitudes past 2^52, 2^63 and 2^64.
TEST(RoundToInt, DoubleFormGivesTheExtendedResult) {
    std::vector<double> values = {-0.5, -0.49999999999999994, -0.5000000000000001, -1e-300, -0.3, 0.3, 1e-300,
                                  -2.5, 2.5, 3.5, -3.5, 4503599627370495.5, 4503599627370496.0, -4503599627370497.0,
                                  9223372036854775808.0, -9223372036854775808.0, 18446744073709551616.0, 1.7e308,
                                  -1.7e308, 5e-324, -5e-324, 4294967295.5, -4294967295.5, 4294967296.5};
    std::mt19937_64 random(5);
    for (int i = 0; i < 20000; ++i) {
        uint64_t bits = random();
        double value;
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(value);
        // Near halves of moderate size, where the ties and the rounding of fractions are.
        values.push_back(std::ldexp(static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000), -1) +
                         std::ldexp(static_cast<double>(static_cast<int64_t>(random() % 5) - 2), -52));
    }
    for (double value : values) {
        SCOPED_TRACE(value);
        EXPECT_EQ(roundToInt(value), roundToInt(static_cast<long double>(value)));
    }
}

// The auto-vibrato sine is rounded to double before the integer (replayer/envelopes.cpp): that is
// the same result only because no phase's value lands near a half.
TEST(RoundToInt, AutoVibratoSineStaysClearOfHalves) {
    constexpr float c = static_cast<float>(3.14159265358979323846 / 128.0);
    for (int p = 0; p < 256; ++p) {
        const long double v = std::sin(static_cast<long double>(p) * static_cast<long double>(c)) * 64.0L;
        SCOPED_TRACE(p);
        EXPECT_GT(std::fabs(v - std::floor(v) - 0.5L), 1e-6L);
        EXPECT_EQ(roundToInt(static_cast<double>(v)), roundToInt(v));
    }
}

TEST(Exp2f, KnownValues) {
    struct Case {
        float x;
        float expected;
    };
    const std::vector<Case> cases = {
        {0.0f, 1.0f}, {1.0f, 2.0f}, {-1.0f, 0.5f}, {10.0f, 1024.0f}, {-7.0f, 0.0078125f},
        {0.5f, 1.41421354f},             // sqrt 2 rounded to single precision
        {-0.5f, 0.707106769f},
        {0.25f, 1.18920708f},
        {-149.0f, 1.40129846e-45f},      // the smallest subnormal
        {-151.0f, 0.0f},
        {128.0f, std::numeric_limits<float>::infinity()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(exp2f(c.x), c.expected);
    }
}

}  // namespace
}  // namespace gf
