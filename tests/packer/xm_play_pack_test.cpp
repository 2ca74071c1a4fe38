#include "packer/xm_play_pack.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "packer/xm_packer.h"
#include "packer/xm_reader.h"
#include "tools/fixtures/xm_fixture.h"

namespace gf {
namespace {

TEST(XmPlayPack, RecognisesAnXmByItsIdentificationOnly) {
    const std::string id = "Extended Module: ";
    const std::vector<uint8_t> xm = test::writeXm(test::smallXm());
    EXPECT_TRUE(packer::looksLikeXm(xm.data(), xm.size()));
    EXPECT_TRUE(packer::looksLikeXm(reinterpret_cast<const uint8_t*>(id.data()), id.size()));
    // One byte short of the text, a different case, and nothing at all are not XMs.
    EXPECT_FALSE(packer::looksLikeXm(reinterpret_cast<const uint8_t*>(id.data()), id.size() - 1));
    const std::string lower = "extended module: and more";
    EXPECT_FALSE(packer::looksLikeXm(reinterpret_cast<const uint8_t*>(lower.data()), lower.size()));
    EXPECT_FALSE(packer::looksLikeXm(nullptr, 0));
}

TEST(XmPlayPack, PacksAsTheDefaultOptionsDo) {
    const std::vector<uint8_t> xm = test::writeXm(test::smallXm());
    const packer::PlayPackResult played = packer::packXmForPlay(xm.data(), xm.size());
    ASSERT_EQ(played.error, "");
    const packer::XmReadResult read = packer::readXm(xm.data(), xm.size());
    ASSERT_EQ(read.error, "");
    const packer::PackResult packed = packer::packXm(read.module, packer::PackOptions{});
    ASSERT_EQ(packed.error, "");
    EXPECT_EQ(played.image, packed.image);
}

// The reader's message as it is; the packer's after "refused: ", so that a caller can tell them
// apart after the module's name.
TEST(XmPlayPack, RefusesWithTheReadersOrThePackersMessage) {
    const std::vector<uint8_t> xm = test::writeXm(test::smallXm());
    const packer::PlayPackResult cut = packer::packXmForPlay(xm.data(), 1000);
    EXPECT_EQ(cut.error, packer::readXm(xm.data(), 1000).error);
    EXPECT_NE(cut.error, "");
    EXPECT_TRUE(cut.image.empty());

    const std::vector<uint8_t> amiga = test::writeXm(test::amigaXm());
    const packer::PlayPackResult refused = packer::packXmForPlay(amiga.data(), amiga.size());
    EXPECT_EQ(refused.error.rfind("refused: Amiga frequency table", 0), 0u) << refused.error;
    EXPECT_TRUE(refused.image.empty());
}

}  // namespace
}  // namespace gf
