// Which kernel mixVoices runs: the widest this processor runs, and the test hook that changes it.
#include <gtest/gtest.h>

#include "mixer/mix_kernel.h"
#include "mixer/mix_kernel_choice.h"

namespace gf::test {
namespace {

TEST(MixKernelChoice, PicksAKernelThatRunsHereAndRefusesOnesThatDoNot) {
    EXPECT_TRUE(mixKernelRuns(bestMixKernel()));
    EXPECT_EQ(currentMixKernel(), bestMixKernel());
    EXPECT_TRUE(mixKernelRuns(MixKernelId::scalar));
    for (const MixKernelId id : kMixKernelIds) {
        SCOPED_TRACE(mixKernelName(id));
        const MixKernelId before = currentMixKernel();
        EXPECT_EQ(useMixKernel(id), mixKernelRuns(id));
        EXPECT_EQ(currentMixKernel(), mixKernelRuns(id) ? id : before);
        // mixVoices runs the kernel chosen.
        EXPECT_STREQ(activeMixKernel->name, mixKernelName(currentMixKernel()));
        // The widest one that runs is picked.
        if (mixKernelRuns(id)) {
            EXPECT_LE(static_cast<int>(id), static_cast<int>(bestMixKernel()));
        }
    }
    useMixKernel(bestMixKernel());
}

}  // namespace
}  // namespace gf::test
