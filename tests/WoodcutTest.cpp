// The woodcut print on RGB and YUV frames: which pixels turn black, the two blur radii, and the
// planes it allocates.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using testing::Yuv;

constexpr uint32_t kRgbWhite = 0x00FFFFFF, kRgbBlack = 0;
const uint32_t kYuvWhite = Yuv(235, 128, 128), kYuvBlack = Yuv(16, 128, 128);

// A YUV frame whose Y is luma(x, y); U and V are 128.
Pixels YuvFrame(int width, int height, const std::function<uint32_t(int x, int y)>& luma) {
    return testing::MakeFrame(width, height, [&](int x, int y) { return Yuv(luma(x, y), 128, 128); });
}

testing::BoundCall Print(bool yuv, float radius) {
    return testing::Bind(yuv ? methods::Woodcut_YUV : methods::Woodcut_RGB, WoodcutParams{radius});
}

// The host result of Woodcut_RGB, or of Woodcut_YUV.
Pixels Printed(IVexlor& vexlor, int width, int height, const Pixels& frame, float radius, bool yuv) {
    return testing::HostResult(vexlor, Print(yuv, radius), width, height, frame);
}

class Woodcut : public testing::EffectTest {};

TEST_F(Woodcut, APixelTurnsBlackWhenItsNarrowGrayLiesClearlyBelowItsWideGray) {
    // A 3 x 3 frame of three equal rows p a q; at radius 1 the narrow radius is 0, so the middle
    // pixel's narrow gray is a and its wide gray (p + a + q) / 3.
    const struct Case {
        int p, a, q;
        bool white;
    } cases[] = {
        {100, 99, 102, true},  {101, 98, 101, true},  {101, 97, 102, false},  // wide 100
        {202, 196, 202, true}, {202, 195, 203, false},                        // wide 200
        {20, 19, 21, false},                                                  // wide 20
        {41, 40, 42, false},  // wide 41: the scaled narrow gray, 0.976, truncates to 0
        {90, 120, 90, true},                                                  // above the wide gray
        {1, 1, 1, true},                                                      // equal grays, even at 1
        {15, 0, 15, false},                                                   // narrow 0
        {0, 2, 0, true},                                                      // wide 0, narrow 2
    };
    for (const Case& c : cases) {
        const int row[3] = {c.p, c.a, c.q};
        const Pixels frame = YuvFrame(3, 3, [&](int x, int) { return row[x]; });
        EXPECT_EQ(Printed(vexlor(), 3, 3, frame, 1.0f, true)[4], c.white ? kYuvWhite : kYuvBlack)
            << c.p << " " << c.a << " " << c.q;
    }
}

TEST_F(Woodcut, FlatFramesPrintWhiteUnlessTheirGrayIsZero) {
    const struct Case {
        bool yuv;
        uint32_t pixel, printed;
    } cases[] = {
        {false, Gray(0) | 0xFF000000, kRgbWhite},  // the luma of black is 16
        {false, Gray(255), kRgbWhite},
        {false, testing::Rgb(200, 30, 90), kRgbWhite},
        {true, Yuv(0, 128, 128) | 0xFF000000, kYuvBlack},
        {true, Yuv(1, 0, 255), kYuvWhite},
        {true, Yuv(235, 128, 128), kYuvWhite},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Printed(vexlor(), 17, 11, testing::Filled(17, 11, c.pixel), 6.0f, c.yuv),
                  testing::Filled(17, 11, c.printed))
            << std::hex << c.pixel;
    }
}

TEST_F(Woodcut, TheBlurRadiusSetsTheWideRadiusAndAFifthOfItTheNarrowOne) {
    // A step from Y 200 to Y 100 at column 15 turns the first R2 dark columns black; a dark line
    // at column 20 turns the 2 R1 + 1 columns black that its narrow blur reaches. Frames of 25 rows
    // cut every radius to at most 12.
    const Pixels step = YuvFrame(40, 25, [](int x, int) { return x < 15 ? 200 : 100; });
    const Pixels line = YuvFrame(41, 25, [](int x, int) { return x == 20 ? 100 : 200; });
    const float nan = std::numeric_limits<float>::quiet_NaN(), infinity = std::numeric_limits<float>::infinity();
    const struct Case {
        const char* what;
        const Pixels& frame;
        float radius;
        int firstBlack, endBlack;
    } cases[] = {
        {"step, below 1 acts as 1", step, 0.5f, 15, 16},
        {"step, negative acts as 1", step, -3.0f, 15, 16},
        {"step, NaN acts as 1", step, nan, 15, 16},
        {"step, 4.9", step, 4.9f, 15, 19},
        {"step, 5", step, 5.0f, 15, 20},
        {"step, 12", step, 12.0f, 15, 27},
        {"step, 12.7", step, 12.7f, 15, 27},
        // Both radii cut to 12: the narrow gray is the wide one everywhere.
        {"step, huge", step, 1e10f, 0, 0},
        {"step, infinite", step, infinity, 0, 0},
        {"line, 4.9: narrow 0", line, 4.9f, 20, 21},
        {"line, 5: narrow 1", line, 5.0f, 19, 22},
        {"line, 12.7: narrow 2", line, 12.7f, 18, 23},
    };
    for (const Case& c : cases) {
        const int width = int(c.frame.size() / 25);
        const Pixels expected = testing::MakeFrame(
            width, 25, [&](int x, int) { return x >= c.firstBlack && x < c.endBlack ? kYuvBlack : kYuvWhite; });
        EXPECT_EQ(Printed(vexlor(), width, 25, c.frame, c.radius, true), expected) << c.what;
    }
}

TEST_F(Woodcut, AnRgbFramePrintsAsTheYuvFrameOfItsIntegerLuma) {
    const int width = 37, height = 29;
    const Pixels rgb = testing::NoiseFrame(width, height, 4);
    Pixels yuv(rgb.size());
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        const uchar4 p = Unpack(rgb[i]);
        yuv[i] = Yuv(Luma(p.x, p.y, p.z), 128, 128);
    }
    const Pixels printedRgb = Printed(vexlor(), width, height, rgb, 7.3f, false);
    const Pixels printedYuv = Printed(vexlor(), width, height, yuv, 7.3f, true);
    int black = 0;
    for (std::size_t i = 0; i < rgb.size(); ++i) {
        ASSERT_TRUE(printedYuv[i] == kYuvWhite || printedYuv[i] == kYuvBlack) << std::hex << printedYuv[i];
        ASSERT_EQ(printedRgb[i], printedYuv[i] == kYuvWhite ? kRgbWhite : kRgbBlack) << i;
        black += printedYuv[i] == kYuvBlack;
    }
    EXPECT_GT(black, 0);
    EXPECT_LT(black, width * height);
}

TEST_F(Woodcut, TheCallAllocatesTheScratchBuffersAndFourGrayPlanes) {
    device::testing::StartAllocationLog();
    Printed(vexlor(), 20, 10, testing::NoiseFrame(20, 10), 1.0f, false);
    EXPECT_EQ(device::testing::TakeAllocationLog(), (std::vector<std::size_t>{1024, 1024, 1024, 256, 256, 256, 256}));
}

}  // namespace
}  // namespace vexlor
