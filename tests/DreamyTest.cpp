// The dreamy effect: blur, screen blend and the feathered region mask, and the radius it refuses.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <vector>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using testing::WholeFrame;

// The host result of an RGB frame.
Pixels Dreamed(IVexlor& vexlor, int width, int height, const Pixels& frame, const Region& region, int blurRadius = 1) {
    return testing::HostResult(vexlor, testing::Bind(methods::Dreamy, DreamyParams{blurRadius, region}), width, height, frame);
}

// On a flat grey 100 the blur changes nothing and the effect layer is the screen of 100 with itself.
constexpr uint32_t kFlat = 100, kLayer = 255 - (155 * 155 >> 8);  // 162
const std::map<char, uint32_t> kFlatLegend = {{'S', Gray(kFlat)}, {'L', Gray(kLayer)}, {'h', Gray(131)}};
const std::map<char, uint32_t> kInvertedLegend = {{'S', Gray(kLayer)}, {'L', Gray(kFlat)}, {'h', Gray(131)}};

class Dreamy : public testing::EffectTest {};

struct WholeFrameCase {
    const char* what;
    Pixels frame;
    int shape;
    uint8_t inverse;
    Pixels expected;
};

TEST_F(Dreamy, OverTheWholeFrameTheMaskChoosesTheLayerTheFrameOrTheBlur) {
    // A 3 x 3 frame, 90 in the middle: blurred with radius 1 it is 22 15 22 / 15 10 15 / 22 15 22,
    // screened over the frame 23 16 23 / 16 98 16 / 23 16 23. Byte 3 of the input is not carried.
    const Pixels centre = {0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000, Gray(90) | 0xFF000000,
                           0xFF000000, 0xFF000000, 0xFF000000, 0xFF000000};
    const Pixels blurred = {Gray(22), Gray(15), Gray(22), Gray(15), Gray(10), Gray(15), Gray(22), Gray(15), Gray(22)};
    const Pixels layer = {Gray(23), Gray(16), Gray(23), Gray(16), Gray(98), Gray(16), Gray(23), Gray(16), Gray(23)};
    const WholeFrameCase cases[] = {
        {"a box shows the effect layer", centre, 0, 0, layer},
        {"bInverse 2 is not inverted", centre, 0, 2, layer},
        {"an inverted box shows the unblurred frame", centre, 0, 1, testing::WithoutAlpha(centre)},
        {"shape 2 gives the blurred frame", centre, 2, 0, blurred},
        {"shape -1 inverted gives the blurred frame", centre, -1, 1, blurred},
        {"two black pixels screen to 1", Pixels(9, 0), 0, 0, Pixels(9, Gray(1))},
    };
    for (const WholeFrameCase& c : cases) {
        EXPECT_EQ(Dreamed(vexlor(), 3, 3, c.frame, WholeFrame(3, 3, c.shape, 0, c.inverse)), c.expected) << c.what;
    }
}

TEST_F(Dreamy, ABoxFeathersFromItsEdgeToTheMiddleOfItsShorterSide) {
    // Region columns 1..9, rows 1..5: fGradient 1 is half the shorter side, 2 pixels. The edge
    // pixels show the frame, the next ring half of each, the pixels 2 in the layer.
    const std::vector<std::string> map = {
        "SSSSSSSSSSS", "SSSSSSSSSSS", "SShhhhhhhSS", "SShLLLLLhSS", "SShhhhhhhSS", "SSSSSSSSSSS", "SSSSSSSSSSS",
    };
    for (const uint8_t inverse : {0, 1}) {
        const Region box{.nTopBound = 1, .nBottomBound = 6, .nRightBound = 10, .nLeftBound = 1, .fGradient = 1,
                         .bInverse = inverse};
        EXPECT_EQ(Dreamed(vexlor(), 11, 7, testing::Filled(11, 7, Gray(kFlat)), box),
                  testing::FromMap(map, inverse ? kInvertedLegend : kFlatLegend))
            << "bInverse " << int(inverse);
    }
}

TEST_F(Dreamy, AnEllipseWithoutFeatherShowsTheLayerOnAndInsideIt) {
    // 7 x 7: centre (3, 3), e = (dx^2 + dy^2) / 12.
    const std::vector<std::string> map = {"SSLLLSS", "SLLLLLS", "LLLLLLL", "LLLLLLL", "LLLLLLL", "SLLLLLS", "SSLLLSS"};
    for (const uint8_t inverse : {0, 1}) {
        EXPECT_EQ(Dreamed(vexlor(), 7, 7, testing::Filled(7, 7, Gray(kFlat)), WholeFrame(7, 7, 1, 0, inverse)),
                  testing::FromMap(map, inverse ? kInvertedLegend : kFlatLegend))
            << "bInverse " << int(inverse);
    }
}

TEST_F(Dreamy, AnEllipseFadesLinearlyInItsOuterBand) {
    // 10 x 10, centre (5, 5), e = (dx^2 + dy^2) / 25; fGradient 0.5 fades from e = 0.5 to e = 1.
    struct Probe {
        int col, row;
        uint32_t plain, inverted;
    } probes[] = {
        {5, 5, kLayer, kFlat},  // e = 0
        {2, 5, kLayer, kFlat},  // e = 0.36, inside the solid part
        {9, 5, 144, 117},       // e = 0.64: weight 0.72
        {8, 8, 134, 127},       // e = 0.72: weight 0.56
        {6, 9, 139, 122},       // e = 0.68: weight 0.64
        {5, 0, kFlat, kLayer},  // e = 1, on the ellipse: weight 0
        {0, 0, kFlat, kLayer},  // e = 2, outside the ellipse but inside the box
    };
    for (const uint8_t inverse : {0, 1}) {
        const Pixels got =
            Dreamed(vexlor(), 10, 10, testing::Filled(10, 10, Gray(kFlat)), WholeFrame(10, 10, 1, 0.5f, inverse));
        for (const Probe& p : probes)
            EXPECT_EQ(got[p.row * 10 + p.col], Gray(inverse ? p.inverted : p.plain))
                << "(" << p.col << ", " << p.row << "), bInverse " << int(inverse);
    }
}

TEST_F(Dreamy, ARegionWithNothingInsideOrTooThinForAnEllipseShowsOnlyTheOutside) {
    const struct {
        const char* what;
        int shape, left, right, top, bottom;
    } regions[] = {
        {"box with right = left", 0, 4, 4, 0, 6},
        {"box with right < left", 0, 5, 2, 0, 6},
        {"box with bottom < top", 0, 0, 8, 4, 1},
        {"box beside the frame", 0, 9, 20, 0, 6},
        {"ellipse with bottom = top", 1, 0, 8, 3, 3},
        {"ellipse one column wide", 1, 3, 4, 0, 6},
        {"ellipse one row high", 1, 0, 8, 2, 3},
    };
    for (const auto& r : regions) {
        for (const uint8_t inverse : {0, 1}) {
            const Region region{r.top, r.bottom, r.right, r.left, r.shape, 0.5f, inverse};
            EXPECT_EQ(Dreamed(vexlor(), 8, 6, testing::Filled(8, 6, Gray(kFlat)), region),
                      testing::Filled(8, 6, Gray(inverse ? kLayer : kFlat)))
                << r.what << ", bInverse " << int(inverse);
        }
    }
}

TEST_F(Dreamy, ANegativeRadiusIsRejectedAndTouchesNothing) {
    // The blur's window would reach in front of each row and past the frame's end.
    for (const int radius : {-1, -3, INT_MIN}) {
        testing::ExpectFailsWritingNothing(vexlor(), testing::Bind(methods::Dreamy, {radius, WholeFrame(8, 8)}), 8, 8,
                                           testing::NoiseFrame(8, 8), "radius " + std::to_string(radius));
    }
}

}  // namespace
}  // namespace vexlor
