// Parameters far outside a frame's range, and frames past the sizes where a square or a 16.16
// position no longer fits in 32 bits, make the kernels' integer sums and products wrap around.
// The wrapped result is the effect's own, on every backend: these calls pin the bytes it gives.
// Every input wraps at the site its case names, and 64-bit arithmetic would give other bytes, so a
// device compiler that took the signed overflow for impossible (and, say, shifted a wrapped square
// logically) fails here wherever the tests run on a GPU.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using testing::Bind;
using testing::CallOptions;
using testing::Gray;
using testing::BoundCall;
using testing::Pixels;
using testing::Yuv;

struct WrapCase {
    std::string what;
    BoundCall method;
    int width, height;
    Pixels frame;
    Pixels expected;
    CallOptions options = {};
};

class WrapAround : public testing::EffectTest {
protected:
    void ExpectPinned(const std::vector<WrapCase>& cases) {
        for (const WrapCase& c : cases) {
            EXPECT_EQ(testing::HostResult(vexlor(), c.method, c.width, c.height, c.frame, c.options), c.expected) << c.what;
        }
    }
};

// Byte 0 is the column and byte 1 the row, each modulo 256; byte 2 is 200 and byte 3 is set.
uint32_t RampPixel(int x, int y) { return Pack(x & 0xFF, y & 0xFF, 200, 0xFF); }
Pixels Ramp(int width, int height) { return testing::MakeFrame(width, height, RampPixel); }

// FNV-1a over the pixels' bytes.
uint64_t Hash(const Pixels& pixels) {
    uint64_t hash = 14695981039346656037ull;
    for (const uint32_t pixel : pixels) {
        for (int shift = 0; shift < 32; shift += 8) hash = (hash ^ ((pixel >> shift) & 0xFF)) * 1099511628211ull;
    }
    return hash;
}

// Flat gray 100 under dreamy with radius 0: the layer is the screen of 100 with itself, 162, and a
// pixel of weight w mixes w * 162 + (1 - w) * 100.
constexpr uint32_t kFlat = 100, kLayer = 162;

BoundCall DreamyEllipse(int32_t left, int32_t right, int32_t top, int32_t bottom) {
    return Bind(methods::Dreamy, DreamyParams{0, Region{top, bottom, right, left, 1, 0.5f, 0}});
}

BoundCall DreamyBox(int32_t left, int32_t right, int32_t top, int32_t bottom) {
    return Bind(methods::Dreamy, DreamyParams{0, Region{top, bottom, right, left, 0, 0.5f, 0}});
}

Pixels Grays(const std::vector<uint32_t>& levels) {
    Pixels frame;
    for (const uint32_t level : levels) frame.push_back(Gray(level));
    return frame;
}

TEST_F(WrapAround, TheEllipseWeightKeepsTheArithmeticShiftOfAWrappedSquare) {
    const Pixels flat4x2 = testing::Filled(4, 2, Gray(kFlat)), flat8x4 = testing::Filled(8, 4, Gray(kFlat));
    const uint32_t L = kLayer, F = kFlat;
    // clang-format off
    const Pixels feathered = Grays({F, F, F, F, F, 130, 161, L,
                                    F, F, 131, L, L, L, L, L,
                                    F, 131, L, L, L, L, L, L,
                                    F, F, 131, L, L, L, L, L});
    // clang-format on
    ExpectPinned({
        // 46341^2 wraps to a negative square, which the shift keeps negative: u is about -1 at the
        // frame, e <= 0 and the layer shows. Shifted logically, u would be about +1: the frame.
        {"an ellipse 46341 pixels across", DreamyEllipse(0, 46341, 0, 2), 4, 2, flat4x2,
         Grays({L, L, L, L, L, L, L, L})},
        {"an ellipse 46341 pixels down", DreamyEllipse(0, 4, 0, 46341), 4, 2, flat4x2, Grays({L, L, L, L, L, L, L, L})},
        // 131080 across: the square of the width wraps to 2^19 * 4 + 16, and each column's square
        // distance from the centre, 65540 - x away, to 2^17 (4 - x) + (4 - x)^2, so u falls by a
        // quarter per column and the feather runs across the frame.
        {"an ellipse 131080 pixels across", DreamyEllipse(0, 131080, 0, 4), 8, 4, flat8x4, feathered},
        // Right - left and bottom - top wrap to -1, the centre to INT_MAX: the square of the
        // half-size is 0 and every pixel lies infinitely far out.
        {"an ellipse over the whole integer range", DreamyEllipse(INT_MIN, INT_MAX, INT_MIN, INT_MAX), 4, 2, flat4x2,
         Grays({F, F, F, F, F, F, F, F})},
    });
}

TEST_F(WrapAround, TheBoxWeightsDistancesToTheEdgesWrap) {
    const Pixels flat4x2 = testing::Filled(4, 2, Gray(kFlat));
    ExpectPinned({
        // The sides wrap to -1 and the feather to 0; the distance to the left edge wraps to
        // INT_MIN + x, and a negative distance over a feather of 0 gives a weight of -infinity,
        // which mixes to a byte that is not a number: 0.
        {"a box over the whole integer range", DreamyBox(INT_MIN, INT_MAX, INT_MIN, INT_MAX), 4, 2, flat4x2,
         Grays({0, 0, 0, 0, 0, 0, 0, 0})},
        // The width wraps to INT_MIN + 4, so the feather is about -5.4e8 pixels, and the distance
        // INT_MIN + x over it is a weight of about 4 for every pixel, which reaches past the layer,
        // away from the frame: 92.
        {"a box from INT_MIN", DreamyBox(INT_MIN, 4, 0, 2), 4, 2, flat4x2, Grays({92, 92, 92, 92, 92, 92, 92, 92})},
    });
}

TEST_F(WrapAround, FishEyeSquaresAndTheCentrePositionWrap) {
    const FishEyeParams farCentre{0.05f, 1.0f, 50000, 0}, nearlyWrapping{0.05f, 1.0f, -46340, -300};
    const Pixels frame = Ramp(4, 2);
    // A negative square distance lies inside the circle and has no root: the position is not a
    // number, converts to 0, and every pixel shows pixel (0, 0).
    const Pixels corner(8, Pack(0, 0, 200));
    Pixels centre = testing::WithoutAlpha(Ramp(32769, 1));
    // At the centre, 32768 * 65536 wraps to INT_MIN: the sample lies left of the frame and reads 0.
    // Every other pixel of the row lies outside the circle of radius 0.5 and is copied.
    centre[32768] = 0;
    ExpectPinned({
        {"50000 columns from the centre", Bind(methods::FishEye_NoInverse, farCentre), 4, 2, frame, corner},
        {"50000 columns from the centre, inverse", Bind(methods::FishEye_Inverse, farCentre), 4, 2, frame, corner},
        {"a sum of squares past INT_MAX", Bind(methods::FishEye_NoInverse, nearlyWrapping), 4, 2, frame, corner},
        {"a centre 32768 columns in", Bind(methods::FishEye_NoInverse, FishEyeParams{0.05f, 1.0f, 32768, 0}), 32769, 1,
         Ramp(32769, 1), centre},
    });
}

TEST_F(WrapAround, KaleidoscopeWrapsSquaresAndFrameSidesOf32768AndMore) {
    // 32768 * 65536 wraps to INT_MIN, and a negative position plus it wraps to the position one
    // row length on: the source point (-10, 0) lands in column 32758, and every pixel of the row
    // shows the column 16394 to its left, wrapped around the row.
    const Pixels frame = Ramp(32768, 1);
    const Pixels shifted =
        testing::MakeFrame(32768, 1, [](int x, int) { return RampPixel(x - 16394 + 32768, 0) & 0x00FFFFFF; });
    ExpectPinned({
        {"a row 32768 wide", Bind(methods::Kaleidoscope, KaleidoscopeParams{0.0f, 1, -10, 0}), 32768, 1, frame,
         shifted},
    });

    // Frames 92682 long: 46341^2 wraps, so the first pixel's distance has no root and it shows
    // pixel 0; 92682 * 65536 wraps to 27146 * 65536, the side the positions are wrapped into.
    struct Case {
        const char* what;
        int width, height;
        std::vector<std::pair<int, uint32_t>> spots;
        uint64_t hash;
    };
    const Case cases[] = {
        {"a row 92682 wide", 92682, 1, {{0, 0x00C80000}, {1, 0x00C80014}}, 17792947113883170320ull},
        {"a column 92682 high", 1, 92682, {{0, 0x00C80000}, {1, 0x00C8F500}}, 13326942249149507141ull},
    };
    for (const Case& c : cases) {
        const Pixels got = testing::HostResult(vexlor(), Bind(methods::Kaleidoscope, KaleidoscopeParams{0.0f, 1, 0, 0}),
                                        c.width, c.height, Ramp(c.width, c.height));
        for (const auto& [index, pixel] : c.spots) EXPECT_EQ(got[index], pixel) << c.what << ", pixel " << index;
        EXPECT_EQ(Hash(got), c.hash) << c.what;
    }
}

TEST_F(WrapAround, ReplaceColorDistancesBlendsAndFarChromaWrap) {
    // T = 10 * 128 / 180 = 7 and a gray source: pixels within 7 of it in Y, Cb and Cr are blended.
    const Pixels yuv = {Yuv(0, 128, 128), Yuv(100, 130, 128), Yuv(50, 130, 126), Yuv(50, 128, 128)};
    const Pixels rgb = {testing::Rgb(0, 0, 0), testing::Rgb(100, 110, 120), testing::Rgb(200, 100, 0),
                        testing::Rgb(128, 128, 128)};
    // 0 - INT_MIN wraps to INT_MIN, whose magnitude wraps to INT_MIN too, which is within 7: Y 0
    // matches a source luma of INT_MIN and takes the target's chroma (U 200, V 50).
    const ReplaceColorParams lumaDistance{INT_MIN, 128, 128, 0, 200, 50, 10};
    // (Cb - target) * distance wraps to a small quotient, and the target plus it past INT_MAX: the
    // chroma clamps to 0, where 64 bits would give 255.
    const ReplaceColorParams farTarget{50, 128, 128, 0, INT_MAX - 10, INT_MAX - 10, 10};
    // The far chroma goes on through the fixed-point RGB conversion, whose products wrap too.
    const ReplaceColorParams farTargetRgb{110, 128, 128, 0, INT_MAX - 10, INT_MIN + 10, 90};
    // A coloured target 10^9 long: the scaled chroma saturates, and its RGB products wrap.
    const ReplaceColorParams longTarget{110, 200, 60, 0, 1000000000, 128, 90};
    const Pixels matchedByWrap = {0x0000C832, 0x00648280, 0x0032827E, 0x00328080};
    const Pixels wrappedBlend = {0x00008080, 0x00648280, 0x00320000, 0x0032FFFF};
    const Pixels wrappedBlendRgb = {0x00000000, 0x00FFFF00, 0x00FF00FF, 0x00FFFF00};
    const Pixels longTargetRgb = {0x00000000, 0x00660000, 0x00C86400, 0x00808080};
    ExpectPinned({
        {"a luma distance of INT_MIN", Bind(methods::ReplaceColor_YUV, lumaDistance), 4, 1, yuv, matchedByWrap},
        {"a target chroma near INT_MAX", Bind(methods::ReplaceColor_YUV, farTarget), 4, 1, yuv, wrappedBlend},
        {"a target chroma near INT_MAX in RGB", Bind(methods::ReplaceColor_RGB, farTargetRgb), 4, 1, rgb,
         wrappedBlendRgb},
        {"a coloured target 10^9 long", Bind(methods::ReplaceColor_RGB, longTarget), 4, 1, rgb, longTargetRgb},
    });
}

TEST_F(WrapAround, GlowDodgeProductsWrapAtSaturatedStrengths) {
    // A strength of 10^5 saturates to INT_MAX in 16.16: x * INT_MAX wraps to -x for even x, which
    // takes 1 off, and to 2^31 - x for odd x, which saturates at 255. 0 - 1 stores 255.
    const Pixels rgb = {Pack(0, 1, 2), Pack(3, 100, 255), Pack(254, 128, 7), Pack(16, 17, 18)};
    const Pixels yuv = {Yuv(16, 128, 128), Yuv(235, 128, 128), Yuv(81, 90, 239), Yuv(136, 157, 102)};
    const Pixels dodgedRgb = {0x0001FF00, 0x00FF63FF, 0x00FF7FFD, 0x0011FF0F};
    const Pixels dodgedYuv = {0x00108080, 0x00EB8080, 0x000000FF, 0x00BD7E3F};
    const BoundCall glow = Bind(methods::Glow, GlowParams{0, 1e5f});
    ExpectPinned({
        {"RGB", glow, 4, 1, rgb, dodgedRgb},
        {"YUV", glow, 4, 1, yuv, dodgedYuv, {.bRGB = 0}},
    });
}

// One-entry tables of radial blur, which take sample 0 at (x * scaleX >> 16, (y + offset) * scaleY >> 16).
const int32_t kUnitScale[] = {65536}, kMinusUnitScale[] = {-65536}, kZero[] = {0}, kOne[] = {1};
const int32_t kWrappingScale[] = {INT_MIN + 65536}, kIntMin[] = {INT_MIN}, kIntMax[] = {INT_MAX};

TEST_F(WrapAround, RadialBlurTableProductsAndSampleIndicesWrap) {
    // x (2^31 + 65536) wraps to x 65536 for even x, which samples the pixel itself, and to
    // x 65536 + 2^31 for odd x, which lies left of the frame and reads 0.
    const Pixels everySecond = {0x00C80000, 0, 0x00C80002, 0, 0x00C80004, 0, 0x00C80006, 0};
    // (y + INT_MAX) (-65536) wraps to 65536 for row 0 and to 0 for row 1: the rows swap.
    const Pixels swapped = {0x00C80100, 0x00C80101, 0x00C80102, 0x00C80103,
                            0x00C80000, 0x00C80001, 0x00C80002, 0x00C80003};
    // Row -32768 of a frame 2^17 wide starts 2^32 pixels back: the index wraps to the column, which
    // is x for x mod 65536 below 32768 and lies left of the frame for the others (x 65536 wraps).
    const Pixels halves =
        testing::MakeFrame(131072, 1, [](int x, int) { return x % 65536 < 32768 ? RampPixel(x, 0) & 0x00FFFFFF : 0; });
    ExpectPinned({
        {"a column scale past INT_MIN",
         Bind(methods::RadialBlur, RadialBlurParams{1, kWrappingScale, kUnitScale, kZero, 1}), 8, 1, Ramp(8, 1),
         everySecond},
        {"a row offset of INT_MAX",
         Bind(methods::RadialBlur, RadialBlurParams{1, kUnitScale, kMinusUnitScale, kIntMax, 1}), 4, 2, Ramp(4, 2),
         swapped},
        {"a sample index past INT_MIN", Bind(methods::RadialBlur, RadialBlurParams{1, kUnitScale, kIntMin, kOne, 1}),
         131072, 1, Ramp(131072, 1), halves},
    });
}

TEST_F(WrapAround, LightRayProductsAndSampleIndicesWrap) {
    const std::vector<int32_t> unit(64, 65536), zero(64, 0);
    // A sample that reads 0 screens gray 100 to 101, one of the pixel itself to 162.
    // Centre column -65536: (x + 65536) 65536 wraps to x 65536, and the sample lands at x - 65536,
    // outside the frame (64 bits: on the pixel itself).
    const Pixels outside = Grays({101, 101, 101, 101});
    // Centre column INT_MAX: the column offset wraps to x + 1 and the column to INT_MIN + x; row
    // 32768 of a frame 65536 wide adds 2^31 more, and the index wraps round to x, up to x = 32766.
    const Pixels wrappedOntoItself =
        testing::MakeFrame(65536, 1, [](int x, int) { return Gray(x < 32767 ? 162 : 101); });
    ExpectPinned({
        {"a centre 65536 columns left",
         Bind(methods::LightRay, LightRayParams{1, -16384.0f, 0.0f, unit.data(), unit.data()}), 4, 1,
         testing::Filled(4, 1, Gray(100)), outside},
        {"a centre at INT_MAX", Bind(methods::LightRay, LightRayParams{1, 1e30f, 32768.0f, unit.data(), zero.data()}),
         65536, 1, testing::Filled(65536, 1, Gray(100)), wrappedOntoItself},
    });
}

TEST_F(WrapAround, BloomTapPositionsWrap) {
    // Bright pass: 200 gives 33, 0 gives 0; one tap of weight 1 adds the bright value it lands on.
    const int32_t farTap[] = {INT_MAX, 0}, halfTap[] = {1 << 30, 0};
    const float weight[] = {1.0f};
    const Pixels frame = {Gray(200), Gray(0)};
    ExpectPinned({
        // INT_MAX + 1 wraps to INT_MIN and clamps to column 0: pixel 1 takes the 33 of pixel 0.
        {"a tap at INT_MAX", Bind(methods::Bloom, BloomParams{2, farTap, weight, 1, 1}), 2, 1, frame, Grays({233, 33})},
        // 2^30 taps at scale 2 wrap to INT_MIN: both pixels take the 33 of column 0.
        {"a tap of 2^30 at scale 2", Bind(methods::Bloom, BloomParams{1, halfTap, weight, 1, 1}), 2, 1, frame,
         Grays({255, 33})},
    });
}

TEST_F(WrapAround, GaussianProductsAndSumsWrap) {
    // A 1 x 1 picture in a 16 x 16 padded frame.
    const int32_t weight25[] = {1 << 25}, weight30[] = {1 << 30, 1 << 30, 1 << 30}, divisor30[] = {1 << 30};
    Pixels single(16 * 16, 0), expectedSingle(16 * 16, 0);
    single[0] = Pack(63, 64, 200);
    // 64 * 2^25 wraps to INT_MIN and 200 * 2^25 to -7 * 2^28: quotients -64 and -56, unmasked, in
    // the row pass, whose bytes 192 and 255 wrap again in the column pass.
    expectedSingle[0] = 0xFFFFC03F;
    Pixels row(16 * 16, 0), expectedRow(16 * 16, 0);
    // The picture pixel (1, 2, 3) at (1, 1) and a border pixel (1, 1, 1) after it: the three taps
    // sum to 2^31, 3 * 2^30 and 2^32, which wrap to quotients -2, -1 and 0.
    row[17] = Pack(1, 2, 3), row[18] = Pack(1, 1, 1);
    expectedRow[17] = 0xFFFFFFFE;
    ExpectPinned({
        {"tap products", Bind(methods::GaussianBlur, GaussianBlurParams{0, weight25, weight25, weight25}), 1, 1, single,
         expectedSingle},
        {"tap sums", Bind(methods::GaussianBlur, GaussianBlurParams{1, weight30, divisor30, divisor30}), 1, 1, row,
         expectedRow},
    });
}

TEST_F(WrapAround, AbstractionismReliefSumsWrap) {
    // The centre's relief is 235 - 16 + 128, clamped to 255: at a scale of 10^10 it adds INT_MAX,
    // which wraps every channel above 0 to a negative sum, clamped to 0. The border has no relief.
    const Pixels frame = {Gray(0), Gray(0), Gray(0), Gray(0), Pack(0, 100, 200), Gray(0), Gray(255), Gray(0), Gray(0)};
    const Pixels relief = {0, 0, 0, 0, 0x000000FF, 0, 0x00FFFFFF, 0, 0};
    ExpectPinned({
        {"a relief of INT_MAX", Bind(methods::Abstractionism, AbstractionismParams{1e10f, 0, 1}), 3, 3, frame, relief},
    });
}

TEST_F(WrapAround, ColorPaintingBlackLevelsWrap) {
    // Without contrast stages and blurs the gray layer is the luma, overlaid on the levels of the
    // frame. The levels' products (and with INT_MIN + 3 their 255 - level too) wrap; just outside
    // 0..255 a level keeps the low 8 bits of its sum: at 256 every level is 0 but that of 255,
    // 256 - 1.
    const Pixels frame = Grays({0, 100, 128, 255});
    ExpectPinned({
        {"a black level of 256", Bind(methods::ColorPainting, ColorPaintingParams{0, 0, 0, 0, 0, 0, 256}), 4, 1, frame,
         Grays({0, 0, 0, 0xFF})},
        {"a black level of -1", Bind(methods::ColorPainting, ColorPaintingParams{0, 0, 0, 0, 0, 0, -1}), 4, 1, frame,
         Grays({0xFF, 0x4E, 0x7D, 0xFF})},
        {"a black level of 2^24", Bind(methods::ColorPainting, ColorPaintingParams{0, 0, 0, 0, 0, 0, 1 << 24}), 4, 1,
         frame, Grays({0, 0, 0, 0})},
        {"a black level of INT_MIN + 3",
         Bind(methods::ColorPainting, ColorPaintingParams{0, 0, 0, 0, 0, 0, INT_MIN + 3}), 4, 1, frame,
         Grays({0, 0x50, 0x81, 0xE9})},
    });
}

TEST_F(WrapAround, MoonLightStreakSumsWrapPastEightMillionSamples) {
    // 9 * 10^6 samples of 255 wrap the sums; 65536 / (9 * 10^6) is 0, so the mean is 0, the pixel
    // is lightened to 4 * 255 and keeps a quarter of it in blue and green and 0.18 in red.
    const BoundCall streak = Bind(methods::MoonLight, MoonLightParams{9000000, Region{0, 1, 1, 0, 2, 0.0f, 0}});
    ExpectPinned({{"a streak of 9 * 10^6", streak, 1, 1, {Gray(255)}, {Pack(255, 255, 183)}}});
}

TEST_F(WrapAround, TheFrameSumOfTheMeanWrapsPastEightMillionWhitePixels) {
    // 9,216,000 pixels of luma 235 sum past INT_MAX: the mean wraps to about -231, and the curve
    // through it lifts luma 16 to tone 108 and luma 102 to white (with the true mean of about 235
    // both would stay dark).
    Pixels frame = testing::Filled(4096, 2250, Gray(255));
    frame[0] = Gray(0), frame[1] = Gray(100);
    const Pixels got =
        testing::HostResult(vexlor(), Bind(methods::ChinesePainting, ChinesePaintingParams{0}), 4096, 2250, frame);
    EXPECT_EQ(got[0], 0x00B3AFABu);
    EXPECT_EQ(got[1], 0x00FFFFFFu);
    EXPECT_EQ(got[2], 0x00FFFFFFu);
}

TEST_F(WrapAround, EdgeThresholdsWrap) {
    // A degree of 21474837 makes the threshold 100 times it wrap to INT_MIN + 52: on a flat frame,
    // without any gradient, every interior pixel is an edge.
    const Pixels flat = testing::Filled(3, 3, Gray(100));
    std::vector<uint8_t> edges(9, 0xA5);
    Pixels gray(9);
    testing::HostResult(vexlor(), Bind(methods::PencilSketch2, PencilSketch2Params{21474837, 77, edges.data(), gray.data()}),
                 3, 3, flat);
    EXPECT_EQ(edges, (std::vector<uint8_t>{0, 0, 0, 0, 77, 0, 0, 0, 0})) << "pencil sketch 2";
    const std::vector<uint8_t> strokes(10, 0);
    // The pencil sketch darkens its edge pixel from tone 206 to 120.
    Pixels sketched = testing::Filled(3, 3, Gray(206));
    sketched[4] = Gray(120);
    const BoundCall sketch = Bind(methods::PencilSketch, PencilSketchParams{0, 21474837, 77, 0, strokes.data()});
    EXPECT_EQ(testing::HostResult(vexlor(), sketch, 3, 3, flat), sketched) << "pencil sketch";
}

}  // namespace
}  // namespace vexlor
