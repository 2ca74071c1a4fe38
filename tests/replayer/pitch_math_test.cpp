#include <gtest/gtest.h>

#include "replayer/pitch_math.h"

namespace gf {
namespace {

TEST(PitchMath, RoundToIntTiesToEven) {
    EXPECT_EQ(roundToInt(4181.5), 4182);
    EXPECT_EQ(roundToInt(2.5), 2);
}

}  // namespace
}  // namespace gf
