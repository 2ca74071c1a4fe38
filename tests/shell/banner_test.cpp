#include "shell/banner.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/shell/expected_banner.h"

namespace {

// A fully buffered stream that records every write reaching the "device": with full
// buffering, a write happens only when the stream is flushed.
struct WriteLog {
    std::vector<std::string> writes;
};

ssize_t logWrite(void* cookie, const char* data, size_t size) {
    static_cast<WriteLog*>(cookie)->writes.emplace_back(data, size);
    return static_cast<ssize_t>(size);
}

TEST(Banner, IsExactBytesOneFlushedWritePerText) {
    WriteLog log;
    cookie_io_functions_t io{};
    io.write = logWrite;
    std::FILE* stream = fopencookie(&log, "w", io);
    ASSERT_NE(stream, nullptr);
    static char buffer[4096];
    std::setvbuf(stream, buffer, _IOFBF, sizeof buffer);

    gf::writeBanner(stream);
    const size_t writesBeforeClose = log.writes.size();
    std::fclose(stream);

    std::string all;
    for (const std::string& w : log.writes) all += w;
    EXPECT_EQ(all, gf::test::expectedBanner);
    // Each text reached the device by itself, before the next was written.
    ASSERT_EQ(writesBeforeClose, gf::bannerTexts.size());
    EXPECT_EQ(log.writes.size(), gf::bannerTexts.size());
    for (size_t i = 0; i < gf::bannerTexts.size(); ++i) EXPECT_EQ(log.writes[i], gf::bannerTexts[i]) << i;
    // Every text but the last ends its line; the last stays on screen while the song loads.
    EXPECT_EQ(log.writes[4], "\n");
    EXPECT_EQ(log.writes[14], "Let's get loaded.....");
    for (size_t i = 0; i + 1 < gf::bannerTexts.size(); ++i) EXPECT_EQ(log.writes[i].back(), '\n') << i;
    EXPECT_NE(log.writes.back().back(), '\n');
}

}  // namespace
