#include <gtest/gtest.h>

#include "platform/byte_count.h"

namespace gf {
namespace {

TEST(ByteCount, FollowsTheDeviceAcrossWrapsAndNeverBack) {
    struct Case {
        uint64_t last;
        uint32_t count;
        uint64_t widened;
    };
    const Case cases[] = {
        {0, 0, 0},
        {0, 17640, 17640},
        {17640, 17640, 17640},                                   // no news
        {0xFFFFF000ull, 0x00000100u, 0x100000100ull},            // the 32-bit count wrapped
        {0x3FFFFF000ull, 0x00001000u, 0x400001000ull},           // a later wrap
        {0x100000100ull, 0x00000080u, 0x100000100ull},           // went back a little: kept
        {5000, 5000 + 0x7FFFFFFFu, 5000 + 0x7FFFFFFFull},        // the largest step followed
        {5000, 5000 + 0x80000000u, 5000},                        // half the range: taken as going back
    };
    for (const Case& c : cases) {
        EXPECT_EQ(widenByteCount(c.last, c.count), c.widened) << c.last << " " << c.count;
    }
}

}  // namespace
}  // namespace gf
