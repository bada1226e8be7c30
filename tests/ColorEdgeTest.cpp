// The colour edge effect: gradients per channel, the frame's largest magnitude mapped to 255, and
// the radius it refuses.
#include <gtest/gtest.h>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using testing::Pixels;
using testing::Rgb;

testing::BoundCall EdgesOf(int blurRadius) { return testing::Bind(methods::ColorEdge, {blurRadius}); }

class ColorEdge : public testing::EffectTest {
protected:
    Pixels Edges(int width, int height, const Pixels& frame, int blurRadius = 0) {
        return testing::HostResult(vexlor(), EdgesOf(blurRadius), width, height, frame);
    }
};

struct StepCase {
    const char* what;
    uint32_t left, right;
    uint32_t lit;  // the two columns beside the step
};

TEST_F(ColorEdge, AStepLightsTheColumnsBesideItScaledToTheFrameMaximum) {
    // Red rising by M is the largest magnitude: 65536 * 255 / M truncated maps it to 255 when the
    // factor is exact and to 254 when it is not; the other channels scale by the same factor.
    const StepCase cases[] = {
        {"an exact factor", Rgb(10, 90, 40), Rgb(180, 5, 40), Rgb(255, 127, 0)},
        {"a truncated factor", Rgb(0, 100, 40), Rgb(200, 40, 40), Rgb(254, 76, 0)},
    };
    for (const StepCase& c : cases) {
        const Pixels frame = testing::MakeFrame(8, 5, [&](int x, int) { return (x < 4 ? c.left : c.right) | 0xFF000000; });
        const Pixels expected =
            testing::MakeFrame(8, 5, [&](int x, int y) { return (x == 3 || x == 4) && y > 0 && y < 4 ? c.lit : 0u; });
        EXPECT_EQ(Edges(8, 5, frame), expected) << c.what;
    }
}

TEST_F(ColorEdge, AFlatFrameIsBlack) {
    EXPECT_EQ(Edges(19, 7, testing::Filled(19, 7, Rgb(200, 10, 99)), 3), Pixels(19 * 7, 0));
}

TEST_F(ColorEdge, MagnitudesAreCappedAt255BeforeTheyAreScaled) {
    // Pixel (1, 1) rises by 255 both across and down (magnitude 360), pixel (2, 1) by 200 across.
    const Pixels red = {0, 0, 0, 0, 0, 55, 255, 255, 0, 255, 0, 0};
    Pixels frame(red.size());
    for (std::size_t i = 0; i < red.size(); ++i) frame[i] = Rgb(red[i], 0, 0);
    const Pixels expected = {0, 0, 0, 0, 0, Rgb(255, 0, 0), Rgb(200, 0, 0), 0, 0, 0, 0, 0};
    EXPECT_EQ(Edges(4, 3, frame), expected);
}

TEST_F(ColorEdge, TheMaximumTakesInThePixelsPastTheLastWholeRun) {
    // 17 x 17 = 256 + 33 pixels. A red dot on the last row gives pixel (8, 15), index 263, a
    // magnitude of 200; a green dot in the middle gives its four neighbours 50. Wherever the
    // larger one lies, it sets the scale.
    const auto frame = [](int redRow) {
        return testing::MakeFrame(17, 17, [=](int x, int y) {
            return Rgb(x == 8 && y == redRow ? 200 : 0, x == 8 && y == 5 ? 50 : 0, 0);
        });
    };
    for (const int redRow : {16, 0}) {
        const int litRow = redRow == 16 ? 15 : 1;
        const Pixels got = Edges(17, 17, frame(redRow));
        EXPECT_EQ(got[litRow * 17 + 8], Rgb(254, 0, 0)) << "red dot on row " << redRow;
        for (const int i : {4 * 17 + 8, 6 * 17 + 8, 5 * 17 + 7, 5 * 17 + 9})
            EXPECT_EQ(got[i], Rgb(0, 63, 0)) << "red dot on row " << redRow << ", pixel " << i;
    }
}

TEST_F(ColorEdge, ANegativeRadiusIsRejected) {
    testing::ExpectFailsWritingNothing(vexlor(), EdgesOf(-2), 20, 15, testing::NoiseFrame(20, 15), "radius -2");
}

}  // namespace
}  // namespace vexlor
