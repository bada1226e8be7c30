// The glow effect: the twice-blurred frame, the two dodges, what a caller's device frame ends up
// holding, and the input it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <string>
#include <vector>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using testing::Yuv;

// The mean of each byte over the window of radius r around every pixel, cut to the frame and
// rounded down once: from a summed-area table, so that it shares nothing with the running sums.
Pixels BoxMean(const Pixels& frame, int width, int height, int r) {
    // One extra row and column of zeros, so that entry (x, y) is the sum of the pixels left of x
    // and above y, and a window that starts at 0 needs no special case.
    std::vector<std::array<uint64_t, 3>> table(std::size_t(width + 1) * (height + 1));
    auto at = [&](int x, int y) -> std::array<uint64_t, 3>& { return table[std::size_t(y) * (width + 1) + x]; };
    // Rows go top down and columns left to right because each entry adds up its left and upper
    // neighbours, which must be final. The entry diagonal to it is in both and is taken off once.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                at(x + 1, y + 1)[c] = (frame[std::size_t(y) * width + x] >> (8 * c) & 0xFF) + at(x, y + 1)[c] +
                                      at(x + 1, y)[c] - at(x, y)[c];
    return testing::MakeFrame(width, height, [&](int x, int y) {
        // The ends x1 and y1 are exclusive: for width 3 and r 1, column 0 gets 0 to 2, two
        // columns, and column 1 gets 0 to 3.
        const int x0 = std::max(0, x - r), x1 = std::min(width, x + r + 1);
        const int y0 = std::max(0, y - r), y1 = std::min(height, y + r + 1);
        uint32_t mean[3];
        // The subtractions may pass below 0 on the way, but unsigned arithmetic wraps and the last
        // addition brings the sum back. The divisor is the area of the cut window, not (2r + 1)
        // squared.
        for (int c = 0; c < 3; ++c)
            mean[c] = uint32_t((at(x1, y1)[c] - at(x0, y1)[c] - at(x1, y0)[c] + at(x0, y0)[c]) /
                               (uint64_t(x1 - x0) * (y1 - y0)));
        return Pack(mean[0], mean[1], mean[2]);
    });
}

// The first pass rounds down to bytes before the second reads them, so the two passes cannot be
// merged into one weighted mean without changing results.
Pixels TwiceBlurred(const Pixels& frame, int width, int height, int r) {
    return BoxMean(BoxMean(frame, width, height, r), width, height, r);
}

testing::BoundCall GlowOf(int radius, float strength) {
    return testing::Bind(methods::Glow, GlowParams{radius, strength});
}

// The host result of a frame in the given format (bRGB 1: RGB).
Pixels Glowed(IVexlor& vexlor, int width, int height, const Pixels& frame, int radius, float strength = 0,
              uint8_t bRGB = 1) {
    return testing::HostResult(vexlor, GlowOf(radius, strength), width, height, frame, {.bRGB = bRGB});
}

class Glow : public testing::EffectTest {};

// effectiveRadius is the radius after the limit 2R + 1 <= the smaller side: 9 x 5 gives (5 - 1) /
// 2 = 2, and one column gives 0.
struct BlurCase {
    const char* what;
    int width, height, radius, effectiveRadius;
};

TEST_F(Glow, AtStrengthZeroAnRgbFrameIsTheExactBoxMeanTakenTwice) {
    const BlurCase cases[] = {
        {"radius 0 copies, clearing byte 3", 7, 5, 0, 0},
        {"radius 2", 37, 23, 2, 2},
        {"a radius larger than the frame allows", 9, 5, 50, 2},
        {"a narrow frame limits both directions", 40, 3, 5, 1},
        {"one column", 1, 9, 3, 0},
        {"width 2R + 1", 7, 12, 3, 3},
        // Rows many enough for 16 of them side by side, and shorter than 16.
        {"rows shorter than 16", 6, 300, 2, 2},
        {"rows of 16", 16, 260, 4, 4},
    };
    // Lines cut as the backend likes, at every position, and as on the GPU.
    for (const int cut : {0, 1, 3, 64}) {
        device::testing::CutLinesEvery(cut);
        for (const BlurCase& c : cases) {
            const Pixels frame = testing::NoiseFrame(c.width, c.height, c.width);
            EXPECT_EQ(Glowed(vexlor(), c.width, c.height, frame, c.radius),
                      TwiceBlurred(frame, c.width, c.height, c.effectiveRadius))
                << c.what << ", lines cut every " << cut;
        }
    }
    device::testing::CutLinesEvery(0);
}

TEST_F(Glow, ABrightPixelSpreadsOverTheWindowsThatExist) {
    // First blur: corners 90 / 4 = 22, edges 90 / 6 = 15, centre 10. Second: corner (22 + 15 + 15 +
    // 10) / 4 = 15, edge 99 / 6 = 16, centre 158 / 9 = 17.
    const Pixels frame = {Gray(0), Gray(0), Gray(0), Gray(0), Gray(90), Gray(0), Gray(0), Gray(0), Gray(0)};
    // The edge sum 99 is two corners of 22, three edges of 15 and the centre 10; the centre sum
    // 158 is four of each and 10.
    const Pixels expected = {Gray(15), Gray(16), Gray(15), Gray(16), Gray(17), Gray(16), Gray(15), Gray(16), Gray(15)};
    EXPECT_EQ(Glowed(vexlor(), 3, 3, frame, 1), expected);
}

TEST_F(Glow, ARadiusAbove127IsClampedTo127) {
    // The smaller side allows radius 129, but a window of more than 255 pixels cannot be counted.
    const int width = 300, height = 260;
    const Pixels frame = testing::NoiseFrame(width, height, 5);
    const Pixels expected = TwiceBlurred(frame, width, height, 127);
    for (const int radius : {127, 128, 129, 1000, INT_MAX})
        EXPECT_EQ(Glowed(vexlor(), width, height, frame, radius), expected) << "radius " << radius;
    device::testing::CutLinesEvery(64);
    EXPECT_EQ(Glowed(vexlor(), width, height, frame, 127), expected) << "lines cut as on the GPU";
    device::testing::CutLinesEvery(0);
}

TEST_F(Glow, TheWidestWindowsOfBrightPixelsSumWithoutACarry) {
    // Sums of 255 bytes of 255 in the rows, 255 x 255 in the rectangles: the largest the blur takes.
    const int width = 300, height = 260;
    for (const uint32_t pixel : {Pack(255, 255, 255, 0xFF), Pack(255, 0, 255, 0xFF), Pack(0, 255, 0, 0xFF)}) {
        const Pixels frame(std::size_t(width) * height, pixel);
        EXPECT_EQ(Glowed(vexlor(), width, height, frame, 127), testing::WithoutAlpha(frame)) << std::hex << pixel;
    }
}

struct DodgeCase {
    float strength;
    uint32_t in, out;
};

// Each byte becomes in * (1 + strength), rounded down and capped: 3 * 1.5 = 4.5 gives 4, and 90 *
// 3 = 270 gives 255.
TEST_F(Glow, TheRgbDodgeScalesEachByteAndSaturatesAt255) {
    const DodgeCase cases[] = {
        {1, 100, 200}, {1, 127, 254}, {1, 128, 255}, {1, 255, 255}, {0.5f, 100, 150}, {0.5f, 3, 4},
        {-0.5f, 100, 50}, {2, 90, 255}, {0, 200, 200}, {0, 255, 255},
    };
    for (const DodgeCase& c : cases) {
        // One pixel for each channel with the others 0, so a value that leaks into a neighbouring
        // byte shows. The set byte 3 of the first must come back cleared, and radius 0 keeps the
        // pixels from mixing.
        const Pixels frame = {Pack(c.in, 0, 0, 0xFF), Pack(0, c.in, 0), Pack(0, 0, c.in)};
        const Pixels expected = {Pack(c.out, 0, 0), Pack(0, c.out, 0), Pack(0, 0, c.out)};
        EXPECT_EQ(Glowed(vexlor(), 3, 1, frame, 0, c.strength), expected)
            << "strength " << c.strength << ", byte " << c.in;
    }
}

struct YuvCase {
    const char* what;
    float strength;
    uint32_t in, out;
};

// For grey 100 at strength 1, RGB 98 rises by 98, which adds 84 to Y: 184. At strength 0, Y 255 is
// RGB 278, the cap takes off 23, and Y drops by 20 to 235.
TEST_F(Glow, TheYuvDodgeWorksInUnclampedRgbAndAddsTheChangeBack) {
    const YuvCase cases[] = {
        {"grey, strength 1: RGB 98 doubles", 1, Yuv(100, 128, 128), Yuv(184, 128, 128)},
        {"grey, strength 0.5", 0.5f, Yuv(100, 128, 128), Yuv(142, 128, 128)},
        {"black stays black", 1, Yuv(16, 128, 128), Yuv(16, 128, 128)},
        {"colour, strength 1", 1, Yuv(136, 157, 102), Yuv(220, 137, 102)},
        {"colour with red near 255 and blue below 0", 0.5f, Yuv(81, 90, 239), Yuv(81, 89, 240)},
        {"strength 0 leaves RGB up to 255", 0, Yuv(235, 128, 128), Yuv(235, 128, 128)},
        {"strength 0 still pulls RGB 278 down to 255", 0, Yuv(255, 128, 128), Yuv(235, 128, 128)},
        {"strength 0 still pulls red 329 down to 255", 0, Yuv(200, 60, 200), Yuv(181, 71, 168)},
    };
    for (const YuvCase& c : cases) {
        // Only bRGB 1 means RGB; 2 and 255 must give the same result as 0.
        for (const uint8_t bRGB : {0, 2, 255}) {
            EXPECT_EQ(Glowed(vexlor(), 1, 1, {c.in | 0xFF000000u}, 0, c.strength, bRGB), Pixels{c.out})
                << c.what << ", bRGB " << int(bRGB);
        }
    }
}

TEST_F(Glow, TheYuvDodgeKeepsGreyPixelsGrey) {
    Pixels frame;
    for (uint32_t y = 0; y < 256; ++y) frame.push_back(Yuv(y, 128, 128));
    for (const float strength : {0.0f, 0.25f, 1.0f, 3.0f, -0.75f}) {
        const Pixels got = Glowed(vexlor(), 256, 1, frame, 0, strength, 0);
        // The mask keeps the two chroma bytes and drops Y, which the dodge may change.
        for (uint32_t y = 0; y < 256; ++y)
            ASSERT_EQ(got[y] & 0xFFFF, Yuv(0, 128, 128)) << "Y " << y << ", strength " << strength;
    }
}

TEST_F(Glow, ACallersDeviceFrameEndsUpHoldingTheBlurredFrame) {
    // The effect blurs into the frame it works on, which for a device frame is the caller's.
    const int width = 31, height = 17;
    const Pixels frame = testing::NoiseFrame(width, height, 9);
    const testing::CallResult run = testing::Call(vexlor(), GlowOf(3, 1.0f), width, height, frame, {.onDevice = true});
    ASSERT_EQ(run.code, S_OK);
    // Strength is 1 here, yet the frame must hold the blur without the dodge, so the dodge may not
    // write to its input.
    EXPECT_EQ(run.deviceInput, TwiceBlurred(frame, width, height, 3));
    EXPECT_FALSE(run.handedBackInput);
    EXPECT_EQ(run.host, Glowed(vexlor(), width, height, frame, 3, 1.0f));
}

// A radius that is too large is clamped, but one below 0 is an error and must leave the outputs
// unwritten.
TEST_F(Glow, ANegativeRadiusIsRejectedAndTouchesNothing) {
    for (const int radius : {-1, INT_MIN}) {
        testing::ExpectFailsWritingNothing(vexlor(), GlowOf(radius, 1.0f), 8, 8, testing::NoiseFrame(8, 8),
                                           "radius " + std::to_string(radius));
    }
}

}  // namespace
}  // namespace vexlor
