// The moonlight effect: the streak, the lightening and the blue tint, and the region mask.
#include <gtest/gtest.h>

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
Pixels MoonLit(IVexlor& vexlor, int width, int height, const Pixels& frame, int nDegree, const Region& region) {
    return testing::HostResult(vexlor, testing::Bind(methods::MoonLight, MoonLightParams{nDegree, region}), width, height,
                        frame);
}

// Grey bytes 0 and 1 with byte 2 as given.
uint32_t Tinted(uint32_t value, uint32_t byte2) { return Pack(value, value, byte2); }

class MoonLight : public testing::EffectTest {};

TEST_F(MoonLight, EachPixelIsLightenedTowardTheStreakAboveAndToItsLeft) {
    // nDegree 2 samples (col - 1, row - 1) and (col - 2, row - 2), each clamped to row 0 and column
    // 0 on its own; byte 2 is (S + 3 max(mean, S)) * 0.18.
    const Pixels frame = {Gray(10), Gray(200), Gray(100), Gray(20),  //
                          Gray(40), Gray(60),  Gray(80),  Gray(240), //
                          Gray(30), Gray(50),  Gray(70),  Gray(90)};
    const Pixels expected = {
        Tinted(10, 7),  // the top-left pixel samples itself twice
        Tinted(200, 144),
        Tinted(103, 74),  // row 0 streaks along the row: 200 and 10, mean 105
        Tinted(117, 84),  // 100 and 200, mean 150
        Tinted(40, 28),   // column 0 streaks up the column: 10 and 10
        Tinted(60, 43),
        Tinted(98, 71),     // 200 and 10: mean 105, lighter than 80
        Tinted(240, 172),   // 100 and 200: mean 150, darker than 240, which stays
        Tinted(30, 21),     // 40 and 10: darker
        Tinted(50, 36),
        Tinted(70, 50),
        Tinted(127, 91),
    };
    EXPECT_EQ(MoonLit(vexlor(), 4, 3, frame, 2, WholeFrame(4, 3)), expected);
}

TEST_F(MoonLight, TheStreakMeanIsTakenInFixedPoint) {
    // Three whites: 21845 * 765 >> 16 = 254, not 255.
    const Pixels frame = {Gray(255) | 0xFF000000, Gray(255), Gray(255), Gray(0)};
    const Pixels expected = {Tinted(255, 183), Tinted(255, 183), Tinted(255, 183), Tinted(762 >> 2, 137)};
    EXPECT_EQ(MoonLit(vexlor(), 4, 1, frame, 3, WholeFrame(4, 1)), expected);
}

TEST_F(MoonLight, WithoutAStreakOnlyByteTwoChanges) {
    // Byte 2 becomes 0.18 of four times itself, (18 * 4 * S) / 100 for every byte.
    const Pixels frame = testing::MakeFrame(256, 1, [](int x, int) { return Gray(x); });
    const Pixels expected = testing::MakeFrame(256, 1, [](int x, int) { return Tinted(x, 18 * 4 * x / 100); });
    for (const int nDegree : {0, -5}) {
        EXPECT_EQ(MoonLit(vexlor(), 256, 1, frame, nDegree, WholeFrame(256, 1)), expected) << "nDegree " << nDegree;
    }
}

TEST_F(MoonLight, TheRegionMaskMixesTheMoonlightLayerIntoTheFrame) {
    // On a flat grey 100 the layer is 100, 100, 72.
    const std::map<char, uint32_t> legend = {
        {'S', Gray(100)}, {'L', Tinted(100, 72)}, {'h', Tinted(100, 86)}};
    const struct {
        const char* what;
        int shape;
        uint8_t inverse;
        int left, right, top, bottom;
        float gradient;
        std::vector<std::string> map;
    } cases[] = {
        {"whole box", 0, 0, 0, 5, 0, 5, 0, {"LLLLL", "LLLLL", "LLLLL", "LLLLL", "LLLLL"}},
        {"whole box inverted", 0, 1, 0, 5, 0, 5, 0, {"SSSSS", "SSSSS", "SSSSS", "SSSSS", "SSSSS"}},
        {"box of columns 1..4, rows 0..2", 0, 0, 1, 5, 0, 3, 0, {"SLLLL", "SLLLL", "SLLLL", "SSSSS", "SSSSS"}},
        {"box feathered 2 pixels", 0, 0, 0, 5, 0, 5, 1, {"SSSSS", "ShhhS", "ShLhS", "ShhhS", "SSSSS"}},
        {"inverted box feathered 2 pixels", 0, 1, 0, 5, 0, 5, 1, {"LLLLL", "LhhhL", "LhShL", "LhhhL", "LLLLL"}},
        {"ellipse", 1, 0, 0, 5, 0, 5, 0, {"SLLLS", "LLLLL", "LLLLL", "LLLLL", "SLLLS"}},
        {"ellipse inverted", 1, 1, 0, 5, 0, 5, 0, {"LSSSL", "SSSSS", "SSSSS", "SSSSS", "LSSSL"}},
        {"empty region", 0, 0, 3, 3, 0, 5, 0, {"SSSSS", "SSSSS", "SSSSS", "SSSSS", "SSSSS"}},
        {"empty region inverted", 1, 1, 0, 5, 4, 2, 0, {"LLLLL", "LLLLL", "LLLLL", "LLLLL", "LLLLL"}},
        {"shape 2: the layer unblended", 2, 0, 1, 3, 1, 3, 0, {"LLLLL", "LLLLL", "LLLLL", "LLLLL", "LLLLL"}},
        {"shape -1 inverted: the layer unblended", -1, 1, 1, 3, 1, 3, 0,
         {"LLLLL", "LLLLL", "LLLLL", "LLLLL", "LLLLL"}},
    };
    for (const auto& c : cases) {
        const Region region{c.top, c.bottom, c.right, c.left, c.shape, c.gradient, c.inverse};
        EXPECT_EQ(MoonLit(vexlor(), 5, 5, testing::Filled(5, 5, Gray(100)), 3, region), testing::FromMap(c.map, legend))
            << c.what;
    }
}

}  // namespace
}  // namespace vexlor
