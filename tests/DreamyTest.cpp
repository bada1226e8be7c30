// The dreamy effect: blur, screen blend and the feathered region mask, on every way a frame can come
// in and go out.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "RegionEffectTest.h"
#include "TestSupport.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using testing::RegionCall;
using testing::RegionEffect;

// A call over the whole frame; blurRadius 1.
RegionCall DreamyCall(int width, int height, Pixels frame) {
    return RegionCall{&IVexlor::Dreamy, width, height, std::move(frame), 1};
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
        RegionCall call = DreamyCall(3, 3, c.frame);
        call.shape = c.shape, call.inverse = c.inverse;
        EXPECT_EQ(call.Run(vexlor()), c.expected) << c.what;
    }
}

TEST_F(Dreamy, ABoxFeathersFromItsEdgeToTheMiddleOfItsShorterSide) {
    // Region columns 1..9, rows 1..5: fGradient 1 is half the shorter side, 2 pixels. The edge
    // pixels show the frame, the next ring half of each, the pixels 2 in the layer.
    const std::vector<std::string> map = {
        "SSSSSSSSSSS", "SSSSSSSSSSS", "SShhhhhhhSS", "SShLLLLLhSS", "SShhhhhhhSS", "SSSSSSSSSSS", "SSSSSSSSSSS",
    };
    for (const uint8_t inverse : {0, 1}) {
        RegionCall call = DreamyCall(11, 7, testing::Filled(11, 7, Gray(kFlat)));
        call.left = 1, call.right = 10, call.top = 1, call.bottom = 6, call.gradient = 1, call.inverse = inverse;
        EXPECT_EQ(call.Run(vexlor()), testing::FromMap(map, inverse ? kInvertedLegend : kFlatLegend))
            << "bInverse " << int(inverse);
    }
}

TEST_F(Dreamy, AnEllipseWithoutFeatherShowsTheLayerOnAndInsideIt) {
    // 7 x 7: centre (3, 3), e = (dx^2 + dy^2) / 12.
    const std::vector<std::string> map = {"SSLLLSS", "SLLLLLS", "LLLLLLL", "LLLLLLL", "LLLLLLL", "SLLLLLS", "SSLLLSS"};
    for (const uint8_t inverse : {0, 1}) {
        RegionCall call = DreamyCall(7, 7, testing::Filled(7, 7, Gray(kFlat)));
        call.shape = 1, call.inverse = inverse;
        EXPECT_EQ(call.Run(vexlor()), testing::FromMap(map, inverse ? kInvertedLegend : kFlatLegend))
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
        RegionCall call = DreamyCall(10, 10, testing::Filled(10, 10, Gray(kFlat)));
        call.shape = 1, call.gradient = 0.5f, call.inverse = inverse;
        const Pixels got = call.Run(vexlor());
        for (const Probe& p : probes)
            EXPECT_EQ(got[p.row * 10 + p.col], Gray(inverse ? p.inverted : p.plain))
                << "(" << p.col << ", " << p.row << "), bInverse " << int(inverse);
    }
}

TEST_F(Dreamy, ARegionWithNothingInsideOrTooThinForAnEllipseShowsOnlyTheOutside) {
    struct Region {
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
    for (const Region& r : regions) {
        for (const uint8_t inverse : {0, 1}) {
            RegionCall call = DreamyCall(8, 6, testing::Filled(8, 6, Gray(kFlat)));
            call.shape = r.shape, call.left = r.left, call.right = r.right, call.top = r.top, call.bottom = r.bottom;
            call.gradient = 0.5f, call.inverse = inverse;
            EXPECT_EQ(call.Run(vexlor()), testing::Filled(8, 6, Gray(inverse ? kLayer : kFlat)))
                << r.what << ", bInverse " << int(inverse);
        }
    }
}

TEST_F(Dreamy, ANegativeRadiusIsRejectedAndTouchesNothing) {
    // The blur's window would reach in front of each row and past the frame's end.
    const Pixels frame = testing::NoiseFrame(8, 8);
    const testing::DeviceFrame device(frame);
    for (const int radius : {-1, -3, INT_MIN}) {
        for (const uint8_t bRGB : {1, 0}) {
            RegionCall call = DreamyCall(8, 8, frame);
            call.strength = radius, call.bRGB = bRGB;
            Pixels out = testing::Untouched(frame.size());
            uint32_t* result = nullptr;
            EXPECT_EQ(call.Call(vexlor(), nullptr, out.data(), device.get(), &result, 1), E_FAIL)
                << "radius " << radius << ", bRGB " << int(bRGB);
            EXPECT_EQ(out, testing::Untouched(frame.size()));
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(testing::Download(device.get(), frame.size()), frame);
        }
    }
}

// A call through every kernel: a blur, a feathered ellipse off the centre.
RegionCall Varied() {
    RegionCall call = DreamyCall(37, 23, testing::NoiseFrame(37, 23, 3));
    call.strength = 4, call.left = 5, call.right = 30, call.top = 2, call.bottom = 20;
    call.shape = 1, call.gradient = 0.4f;
    return call;
}

INSTANTIATE_TEST_SUITE_P(Dreamy, RegionEffect, ::testing::Values(Varied()));

}  // namespace
}  // namespace vexlor
