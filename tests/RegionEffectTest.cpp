// What dreamy and moonlight share besides the paths every method has: the work buffer that holds
// the effect layer, allocated after the three scratch buffers. Each method is called through every
// one of its kernels.
#include <gtest/gtest.h>

#include <string>

#include "EffectCalls.h"

namespace vexlor {
namespace {

constexpr int kWidth = 37, kHeight = 23;

struct RegionMethod {
    const char* name;
    testing::Method method;
};

const RegionMethod kMethods[] = {
    // A blur and a feathered ellipse off the centre.
    {"Dreamy", testing::Bind(methods::Dreamy, {4, {.nTopBound = 2, .nBottomBound = 20, .nRightBound = 30,
                                                   .nLeftBound = 5, .nRegionShape = 1, .fGradient = 0.4f}})},
    // A long streak and a feathered inverted box off the centre.
    {"MoonLight", testing::Bind(methods::MoonLight, {9, {.nTopBound = 3, .nBottomBound = 19, .nRightBound = 33,
                                                         .nLeftBound = 4, .fGradient = 0.7f, .bInverse = 1}})},
};

class RegionEffect : public testing::EffectTest {};

// The call fails, writes nothing, hands nothing out and keeps nothing; the next call succeeds.
TEST_F(RegionEffect, AFailedWorkBufferAllocationFailsTheCallAndWritesNothing) {
    const testing::Pixels frame = testing::NoiseFrame(kWidth, kHeight, 3);
    for (const RegionMethod& region : kMethods) {
        for (const testing::CallOptions& path : testing::EveryPath({.failAllocation = 4})) {
            const std::string where = std::string(region.name) + ", " + testing::Describe(path);
            Renew();
            const std::size_t live = device::testing::LiveAllocations();
            const testing::CallResult run = testing::Call(vexlor(), region.method, kWidth, kHeight, frame, path);
            EXPECT_EQ(run.code, E_FAIL) << where;
            EXPECT_EQ(run.host, testing::Untouched(frame.size())) << where;
            EXPECT_EQ(run.handedOut, nullptr) << where;
            if (path.onDevice) {
                EXPECT_EQ(run.deviceInput, frame) << where;
            }
            EXPECT_EQ(device::testing::LiveAllocations(), live) << where << ": nothing is kept";
            EXPECT_EQ(testing::Call(vexlor(), region.method, kWidth, kHeight, frame).code, S_OK) << where;
        }
    }
}

}  // namespace
}  // namespace vexlor
