// The song image as a player carries it: compressed by the tools, decompressed by the program.
// A stream that is cut, corrupt or lies about its size gives an error and no image.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "data/embedded_song.h"
#include "song/compressed_image.h"
#include "song/little_endian.h"
#include "song/loader.h"
#include "song/memory.h"
#include "tools/image_compress/compress_image.h"

namespace gf {
namespace {

struct Decompressed {
    std::vector<uint8_t> bytes;
    std::string error;
};

Decompressed decompress(const std::vector<uint8_t>& stream) {
    const DecompressedImage image = decompressImage(stream.data(), stream.size());
    Decompressed out;
    if (image.bytes != nullptr) out.bytes.assign(image.bytes, image.bytes + image.size);
    if (image.error != nullptr) out.error = image.error;
    freeBlock(image.bytes);
    return out;
}

const std::vector<uint8_t>& songImage() {
    static const std::vector<uint8_t> image = embeddedSongImage();
    return image;
}

TEST(CompressedImage, TheEmbeddedSongComesBackWholeAndLoads) {
    const std::vector<uint8_t> stream(embeddedSongStream, embeddedSongStream + embeddedSongStreamSize);
    const Decompressed image = decompress(stream);
    ASSERT_EQ(image.error, "");
    EXPECT_EQ(image.bytes.size(), readU32(stream.data()));
    // Its instrument headers, patterns and envelopes are mostly zeros and repeats.
    EXPECT_LT(stream.size(), image.bytes.size() / 3);
    const LoadResult loaded = loadSongChecked(image.bytes.data(), image.bytes.size());
    ASSERT_NE(loaded.song, nullptr) << loaded.error;
    freeSong(loaded.song);
    // What the tools say a module takes inside a player is what the build embeds.
    EXPECT_EQ(tools::compressedImageBytes(image.bytes), stream.size());
}

TEST(CompressedImage, RoundTripsAnyBytes) {
    for (const std::vector<uint8_t>& image :
         {std::vector<uint8_t>{7}, std::vector<uint8_t>(5000, 0), std::vector<uint8_t>(songImage().begin(), songImage().begin() + 777)}) {
        const std::vector<uint8_t> stream = tools::compressImage(image);
        ASSERT_FALSE(stream.empty());
        const Decompressed back = decompress(stream);
        EXPECT_EQ(back.error, "");
        EXPECT_EQ(back.bytes, image);
    }
    EXPECT_TRUE(tools::compressImage({}).empty());
}

// Images no compressor can shrink, megabytes of them: UCL's advice of n + n/8 + 256 bytes is
// overrun by plain noise (at 2 MiB), and most by 3-byte pieces copied from far back, each a
// match that costs more than its bytes would as literals. The stream stays within the bound,
// is written inside its buffer (ASan) and a player takes it back to the image.
TEST(CompressedImage, IncompressibleMegabytesStayInsideTheBound) {
    std::mt19937 rng(5);
    const auto noise = [&](size_t bytes) {
        std::vector<uint8_t> image(bytes);
        for (uint8_t& b : image) b = static_cast<uint8_t>(rng());
        return image;
    };
    const auto farPieces = [&](size_t bytes) {
        std::vector<uint8_t> image = noise(bytes / 2);
        const size_t source = image.size();
        while (image.size() + 3 <= bytes) {
            const size_t from = rng() % (source - 3);
            image.insert(image.end(), image.begin() + static_cast<std::ptrdiff_t>(from),
                         image.begin() + static_cast<std::ptrdiff_t>(from + 3));
        }
        return image;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> image;
    };
    const Case cases[] = {{"3 MiB of noise", noise(3u << 20)}, {"3-byte pieces from far back", farPieces(2u << 20)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> stream = tools::compressImage(c.image);
        ASSERT_FALSE(stream.empty());
        EXPECT_GT(stream.size(), c.image.size() + c.image.size() / 8 + 256);
        EXPECT_LE(stream.size(), tools::compressedImageBoundBytes(c.image.size()));
        // Within the worst case worked out from the encoder, too: 43/3 bits a byte and the end.
        EXPECT_LE(stream.size(), kCompressedImageHeaderBytes + (43 * c.image.size() + 23) / 24 + 9);
        const Decompressed back = decompress(stream);
        EXPECT_EQ(back.error, "");
        EXPECT_TRUE(back.bytes == c.image);
    }
}

struct Refusal {
    const char* name;
    std::function<void(std::vector<uint8_t>&)> spoil;
    const char* error;
};

TEST(CompressedImage, RefusesBrokenStreams) {
    const std::vector<uint8_t> good = tools::compressImage(songImage());
    ASSERT_GT(good.size(), 100u);
    const Refusal cases[] = {
        {"empty", [](auto& s) { s.clear(); }, "compressed image shorter than its header"},
        {"header cut", [](auto& s) { s.resize(3); }, "compressed image shorter than its header"},
        {"header alone", [](auto& s) { s.resize(4); }, "compressed image cut short"},
        {"size 0", [](auto& s) { writeU32(s.data(), 0); }, "compressed image size 0 or over 16 MiB"},
        {"size over 16 MiB", [](auto& s) { writeU32(s.data(), (16u << 20) + 1); },
         "compressed image size 0 or over 16 MiB"},
        {"size 4 GiB - 1", [](auto& s) { writeU32(s.data(), 0xFFFFFFFFu); },
         "compressed image size 0 or over 16 MiB"},
        {"size one more", [](auto& s) { writeU32(s.data(), readU32(s.data()) + 1); },
         "compressed image shorter than its size"},
        {"size one less", [](auto& s) { writeU32(s.data(), readU32(s.data()) - 1); },
         "compressed image longer than its size"},
        {"size 1", [](auto& s) { writeU32(s.data(), 1); }, "compressed image longer than its size"},
        {"last byte gone", [](auto& s) { s.pop_back(); }, "compressed image cut short"},
        {"half gone", [](auto& s) { s.resize(s.size() / 2); }, "compressed image cut short"},
        {"a byte too many", [](auto& s) { s.push_back(0); }, "compressed image has bytes after its end"},
        {"longer than a stream can be",
         [](auto& s) { s.resize(4 + compressedStreamMaxBytes(readU32(s.data())) + 1, 0); },
         "compressed image longer than its size"},
        {"a match before the start", [](auto& s) { s[4] = 0; }, "compressed image corrupt"},
        {"stream all ones", [](auto& s) { std::memset(s.data() + 4, 0xFF, s.size() - 4); },
         "compressed image cut short"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> stream = good;
        c.spoil(stream);
        const Decompressed image = decompress(stream);
        EXPECT_EQ(image.error, c.error);
        EXPECT_TRUE(image.bytes.empty());
    }
}

// Every cut of the stream is refused; every flipped byte is refused or still gives an image of
// the declared size (there is no checksum), never a read or write outside the blocks (ASan).
TEST(CompressedImage, EveryCutIsRefusedAndNoFlipStraysOutside) {
    const std::vector<uint8_t> image(songImage().begin(), songImage().begin() + 3000);
    const std::vector<uint8_t> good = tools::compressImage(image);
    for (size_t size = 0; size < good.size(); ++size) {
        const std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_NE(decompress(cut).error, "") << size;
    }
    for (size_t at = 4; at < good.size(); ++at) {
        std::vector<uint8_t> stream = good;
        stream[at] ^= 0x55;
        const Decompressed out = decompress(stream);
        if (out.error.empty()) {
            EXPECT_EQ(out.bytes.size(), image.size()) << at;
        }
    }
}

TEST(CompressedImage, OutOfMemoryIsRefused) {
    const std::vector<uint8_t> stream = tools::compressImage(songImage());
    for (const int64_t nth : {1, 2}) {
        failAllocation(nth);
        const Decompressed image = decompress(stream);
        failAllocation(0);
        EXPECT_NE(image.error, "") << nth;
        EXPECT_TRUE(image.bytes.empty());
    }
}

}  // namespace
}  // namespace gf
