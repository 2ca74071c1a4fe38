#include <gtest/gtest.h>

#include "replayer/sequencer.h"

namespace gf {
namespace {

TEST(Sequencer, ResetSetsGlobalVolume) {
    Song song{};
    song.initialBpm = 125;
    resetPlayback(song, 92);
    EXPECT_EQ(song.globalVolume, 92);
}

}  // namespace
}  // namespace gf
