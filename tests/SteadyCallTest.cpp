// What a call in a steady run of calls asks of the device: on frames of one size, nothing is
// allocated, the device is waited for once, and nothing is copied but the frame in and the result
// out, counted through the device layer. (The methods whose host tables do not go with their
// launches copy those too, and pen and ink still copies its own.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using testing::Bind;
using testing::BoundCall;
using testing::Pixels;

constexpr int kWidth = 1920, kHeight = 1080;

struct SteadyCase {
    const char* name;
    BoundCall method;
    uint8_t bRGB = 1;
};

// Light ray's two tables of 64 factors, and the radial blur's three of 16 entries.
const std::vector<int32_t> kRays(64, 60000), kZoomScale(16, 62000), kZoomOffset(16, 1);

std::vector<SteadyCase> SteadyCases() {
    const Region box{100, 900, 1700, 200, 0, 0.3f, 0}, ellipse{100, 900, 1700, 200, 1, 0.5f, 1};
    const ReplaceColorParams replace{81, 90, 239, 145, 54, 34, 30};
    const FishEyeParams lens{0.5f, 0.8f, 900, 500};
    return {
        {"Glow", Bind(methods::Glow, {24, 0.5f})},
        {"Glow, YUV", Bind(methods::Glow, {24, 0.5f}), 0},
        {"Kaleidoscope", Bind(methods::Kaleidoscope, {0.7f, 3, 2, -1})},
        {"Abstractionism", Bind(methods::Abstractionism, {1.0f, 4, 32})},
        {"ColorEdge", Bind(methods::ColorEdge, {4})},
        {"ColorPainting", Bind(methods::ColorPainting, {4, 4, 4, 4, 40, 20, 30})},
        // Thresholds at the means of both stages, and a skipped second stage.
        {"ColorPainting, thresholds", Bind(methods::ColorPainting, {2, 6, 3, 4, 100, 100, 30})},
        {"ColorPainting, one threshold", Bind(methods::ColorPainting, {2, 6, 3, 4, 100, 0, 30})},
        {"ReplaceColor_RGB", Bind(methods::ReplaceColor_RGB, replace)},
        {"ReplaceColor_YUV", Bind(methods::ReplaceColor_YUV, replace)},
        {"Woodcut_RGB", Bind(methods::Woodcut_RGB, {8.0f})},
        {"Woodcut_YUV", Bind(methods::Woodcut_YUV, {8.0f})},
        {"FishEye_NoInverse", Bind(methods::FishEye_NoInverse, lens)},
        {"FishEye_Inverse", Bind(methods::FishEye_Inverse, lens)},
        {"MoonLight", Bind(methods::MoonLight, {50, ellipse})},
        {"ChinesePainting", Bind(methods::ChinesePainting, {4})},
        {"Dreamy", Bind(methods::Dreamy, {8, box})},
        {"LightRay", Bind(methods::LightRay, {64, 0.6f, 0.3f, kRays.data(), kRays.data()})},
        {"RadialBlur", Bind(methods::RadialBlur, {16, kZoomScale.data(), kZoomScale.data(), kZoomOffset.data(), 16})},
    };
}

class SteadyCall : public testing::EffectTest {};

TEST_F(SteadyCall, AllocatesNothingWaitsOnceAndCopiesOnlyTheFrameInAndOut) {
    const Pixels frame = testing::NoiseFrame(kWidth, kHeight, 5);
    const uint64_t frameBytes = uint64_t{kWidth} * kHeight * 4;
    for (const SteadyCase& c : SteadyCases()) {
        Pixels result(frame.size());
        uint32_t* handedOut = nullptr;
        const FrameArguments arguments{kWidth, kHeight, frame.data(), result.data(), c.bRGB, nullptr, &handedOut, 1};
        // The first call sizes what the run keeps; the second is already steady.
        for (int warm = 0; warm < 2; ++warm) ASSERT_EQ(c.method(vexlor(), arguments), S_OK) << c.name;
        const device::testing::DeviceCounts before = device::testing::Counts();
        ASSERT_EQ(c.method(vexlor(), arguments), S_OK) << c.name;
        const device::testing::DeviceCounts after = device::testing::Counts();
        EXPECT_EQ(after.allocations - before.allocations, 0u) << c.name << ": device allocations";
        EXPECT_EQ(after.waits - before.waits, 1u) << c.name << ": waits for the device";
        EXPECT_EQ(after.copies[0] - before.copies[0], 1u) << c.name << ": copies to the device";
        EXPECT_EQ(after.copiedBytes[0] - before.copiedBytes[0], frameBytes) << c.name << ": bytes to the device";
        EXPECT_EQ(after.copies[1] - before.copies[1], 1u) << c.name << ": copies to the host";
        EXPECT_EQ(after.copiedBytes[1] - before.copiedBytes[1], frameBytes) << c.name << ": bytes to the host";
        EXPECT_EQ(after.copies[2] - before.copies[2], 0u) << c.name << ": copies on the device";
    }
}

}  // namespace
}  // namespace vexlor
