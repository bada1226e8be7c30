// The Chinese painting effect: the tint, the contrast curve through the mean, the double blur,
// and the radius it refuses.
#include <gtest/gtest.h>

#include <utility>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using testing::Rgb;

// Gray levels whose integer luma is the tone named.
constexpr uint32_t kTone64 = 56, kTone128 = 130, kTone152 = 158, kTone153 = 159, kTone160 = 168, kTone161 = 169;

testing::BoundCall Painting(int blurRadius) { return testing::Bind(methods::ChinesePainting, {blurRadius}); }

Pixels Paint(IVexlor& vexlor, int width, int height, const Pixels& frame, int blurRadius) {
    return testing::HostResult(vexlor, Painting(blurRadius), width, height, frame);
}

class ChinesePainting : public testing::EffectTest {};

struct TintCase {
    uint32_t level;
    uint32_t expected;
};

TEST_F(ChinesePainting, AFlatFrameBecomesTheTintOfItsTone) {
    // A flat frame's mean is its tone, which the curve keeps. Red saturates from tone 153, green
    // from 157, blue from 161.
    const TintCase cases[] = {
        {kTone64, Rgb(105, 103, 101)},  {kTone128, Rgb(213, 209, 203)}, {kTone152, Rgb(253, 247, 241)},
        {kTone153, Rgb(255, 249, 241)}, {kTone160, Rgb(255, 255, 253)}, {kTone161, Gray(255)},
        {255, Gray(255)},
    };
    for (const TintCase& c : cases) {
        const Pixels frame = testing::Filled(7, 5, Gray(c.level) | 0xFF000000);
        EXPECT_EQ(Paint(vexlor(), 7, 5, frame, 2), testing::Filled(7, 5, c.expected)) << "gray " << c.level;
    }
}

TEST_F(ChinesePainting, TheCurvePivotsOnTheMeanOfEveryPixel) {
    // Tones 64 and 128 in equal numbers: mean 96, so 64 falls to 51 and 128 rises to 140. The
    // frame sizes put pixels past the last whole run of the mean, or all of them in it.
    for (const auto& [width, height] : {std::pair{30, 9}, std::pair{10, 5}, std::pair{32, 16}, std::pair{26, 21}}) {
        const Pixels frame =
            testing::MakeFrame(width, height, [&](int x, int y) { return Gray((x + y * width) % 2 ? kTone128 : kTone64); });
        const Pixels expected = testing::MakeFrame(
            width, height, [&](int x, int y) { return (x + y * width) % 2 ? Rgb(233, 227, 221) : Rgb(83, 81, 79); });
        EXPECT_EQ(Paint(vexlor(), width, height, frame, 0), expected) << width << " x " << height;
    }
}

TEST_F(ChinesePainting, TheLumaIsBlurredTwice) {
    // Columns 0..3 dark, 4..8 light; radius 1 blurred twice moves the step's influence two columns
    // to either side, so columns 2 and 5 differ from their flat neighbours 1 and 6.
    const Pixels frame = testing::MakeFrame(9, 3, [](int x, int) { return Gray(x < 4 ? kTone64 : kTone128); });
    const Pixels got = Paint(vexlor(), 9, 3, frame, 1);
    for (int y = 0; y < 3; ++y) {
        const uint32_t* row = &got[std::size_t(y) * 9];
        EXPECT_EQ(row[0], row[1]);
        EXPECT_NE(row[1], row[2]);
        EXPECT_NE(row[5], row[6]);
        EXPECT_EQ(row[6], row[8]);
    }
}

TEST_F(ChinesePainting, ANegativeRadiusIsRejected) {
    testing::ExpectFailsWritingNothing(vexlor(), Painting(-1), 20, 15, testing::NoiseFrame(20, 15), "radius -1");
}

}  // namespace
}  // namespace vexlor
