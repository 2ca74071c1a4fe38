/*
 * Checks the codec table and the size calculation built on it: entries sit at the index equal to
 * their codec byte, and bytes that name no codec are turned away by each lookup.
 */
#include "platform/codec.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace gf {
namespace {

TEST(Codec, TableIsInModuleByteOrderWithDistinctNames) {
    std::set<std::string> names;
    for (int i = 0; i < kCodecCount; ++i) {
        const CodecInfo& c = kCodecs[i];
        EXPECT_EQ(static_cast<int>(c.codec), i);
        // Compares addresses: the lookup must return the table entry itself, not an equal copy.
        EXPECT_EQ(findCodec(static_cast<Codec>(i)), &c);
        EXPECT_GT(c.blockBytes, 0);
        EXPECT_GT(c.framesPerBlock, 0);
        names.insert(c.name);
    }
    EXPECT_EQ(names.size(), static_cast<size_t>(kCodecCount));
    for (int byte : {6, 7, 128, 255}) {
        EXPECT_FALSE(isCodec(static_cast<Codec>(byte))) << byte;
        EXPECT_EQ(findCodec(static_cast<Codec>(byte)), nullptr) << byte;
    }
}

TEST(Codec, DecodedBytesCountWholeBlocksOnly) {
    struct Case {
        int codec;
        uint64_t sourceBytes;
        uint64_t decoded;
    };
    // Codec 2 turns 256 bytes into 1000, so 600 bytes hold two whole blocks and give 2000. The
    // last case doubles 0xFFFFFFFF, which no longer fits in 32 bits.
    const Case cases[] = {
        {0, 0, 0},      {0, 5, 10},        {1, 7, 14},        {2, 255, 0},        {2, 256, 1000},
        {2, 600, 2000}, {3, 513, 2020},    {4, 64, 0},        {4, 130, 1280},     {5, 100, 1440},
        {6, 100, 0},    {255, 100, 0},     {0, 0xFFFFFFFFu, 0x1FFFFFFFEull},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decodedBytesFor(static_cast<Codec>(c.codec), c.sourceBytes), c.decoded)
            << c.codec << " " << c.sourceBytes;
    }
}

}  // namespace
}  // namespace gf
