// The kaleidoscope: the wedges and their mirroring, the wrap-around of the source, the reduction of
// the angle, and the format flag it does not read.
#include "effects/Kaleidoscope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using effects::kKaleidoscopeTwoPi;
using testing::Pixels;

// The host result of `frame`, width x height pixels, in the given format (bRGB 1: RGB).
Pixels Mirrored(IVexlor& vexlor, int width, int height, const Pixels& frame, const KaleidoscopeParams& params,
                uint8_t bRGB = 1) {
    return testing::HostResult(vexlor, testing::Bind(methods::Kaleidoscope, params), width, height, frame, {.bRGB = bRGB});
}

// A 64 x 64 frame of four times the column in byte 0 and four times the row in byte 1, so that a
// position that moves by rounding changes a sample by at most one level.
Pixels Smooth() {
    return testing::MakeFrame(64, 64, [](int x, int y) { return Pack(4 * x, 4 * y, 128, 0xFF); });
}

// Pixels (32 + dx, 32 + dy) and (32 + mirror(dx, dy)) of two 64 x 64 outputs within the disc of
// radius 27, whose sources about (32, 32) stay clear of the frame's edges, differ by at most one level.
template <class Mirror>
void ExpectAlike(const Pixels& a, const Pixels& b, Mirror mirror, const std::string& what) {
    for (int dy = -27; dy <= 27; ++dy) {
        for (int dx = -27; dx <= 27; ++dx) {
            if (dx * dx + dy * dy > 27 * 27) continue;
            const auto [mx, my] = mirror(dx, dy);
            const uchar4 p = Unpack(a[(32 + dy) * 64 + 32 + dx]), q = Unpack(b[(32 + my) * 64 + 32 + mx]);
            ASSERT_LE(std::max({std::abs(p.x - q.x), std::abs(p.y - q.y), std::abs(p.z - q.z)}), 1)
                << what << " at " << dx << ", " << dy << ": " << int(p.x) << " " << int(p.y) << " " << int(p.z)
                << " against " << int(q.x) << " " << int(q.y) << " " << int(q.z);
        }
    }
}

class Kaleidoscope : public testing::EffectTest {};

struct OffsetCase {
    int xOffset, yOffset, sourceX, sourceY;
};

TEST_F(Kaleidoscope, TheCentreShowsTheSourcePointWrappedIntoTheFrame) {
    const OffsetCase cases[] = {{2, 1, 2, 1}, {-1, 0, 15, 0}, {19, -9, 3, 7}, {-33, 17, 15, 1}, {48, 8, 0, 0}};
    const Pixels frame = testing::NoiseFrame(16, 8);
    for (const OffsetCase& c : cases) {
        EXPECT_EQ(Mirrored(vexlor(), 16, 8, frame, {0.7f, 5, c.xOffset, c.yOffset})[4 * 16 + 8],
                  frame[c.sourceY * 16 + c.sourceX] & 0x00FFFFFF)
            << c.xOffset << ", " << c.yOffset;
    }
}

struct WrapCase {
    const char* what;
    int x, y;
    float angle2;
    int segmentNum, sourceX, sourceY;
};

TEST_F(Kaleidoscope, AnAngleOfZeroBecomesTwoPiAndTheSourceWrapsAroundTheFrame) {
    // Output centre (8, 4), source point (4, 0). An angle of 0 before folding would fold to pi and
    // take the pixel 3 to the right of the centre from 3 left of the source; 2pi folds to 0.
    const WrapCase cases[] = {
        {"right of the centre, one pair", 11, 4, 0.0f, 1, 7, 0},
        {"right of the centre, two pairs", 11, 4, 0.0f, 2, 7, 0},
        {"below the centre, turned by pi / 2", 8, 7, 1.5707964f, 1, 7, 0},
        {"left of the centre, read from the other side", 2, 4, 0.0f, 1, 14, 0},
    };
    const Pixels frame = testing::NoiseFrame(16, 8, 3);
    for (const WrapCase& c : cases) {
        EXPECT_EQ(Mirrored(vexlor(), 16, 8, frame, {c.angle2, c.segmentNum, 4, 0})[c.y * 16 + c.x],
                  frame[c.sourceY * 16 + c.sourceX] & 0x00FFFFFF)
            << c.what;
    }
}

TEST_F(Kaleidoscope, NeighbouringWedgesMirrorEachOtherAcrossTheirCommonEdge) {
    const Pixels frame = Smooth();
    for (const int segments : {1, 2, 3, 4, 6}) {
        const Pixels got = Mirrored(vexlor(), 64, 64, frame, {0.0f, segments, 32, 32});
        // The edge at angle 0, then those at pi / 2 (two pairs) and pi / 4 (four pairs).
        ExpectAlike(got, got, [](int dx, int dy) { return std::pair{dx, -dy}; }, std::to_string(segments));
        if (segments == 2) ExpectAlike(got, got, [](int dx, int dy) { return std::pair{-dx, dy}; }, "2");
        if (segments == 4) ExpectAlike(got, got, [](int dx, int dy) { return std::pair{dy, dx}; }, "4");
    }
}

TEST_F(Kaleidoscope, TurningByOneMirrorPairLeavesTheImage) {
    const Pixels frame = Smooth();
    for (const int segments : {1, 3, 6}) {
        const float turn = kKaleidoscopeTwoPi / static_cast<float>(segments);
        const Pixels once = Mirrored(vexlor(), 64, 64, frame, {0.3f, segments, 32, 32});
        const Pixels turned = Mirrored(vexlor(), 64, 64, frame, {0.3f + turn, segments, 32, 32});
        ExpectAlike(once, turned, [](int dx, int dy) { return std::pair{dx, dy}; }, std::to_string(segments));
    }
}

TEST_F(Kaleidoscope, FewerThanOneMirrorPairMakesOne) {
    const Pixels frame = testing::NoiseFrame(21, 13);
    const Pixels one = Mirrored(vexlor(), 21, 13, frame, {0.4f, 1, 5, 9});
    for (const int segments : {0, -1, -6, INT_MIN})
        EXPECT_EQ(Mirrored(vexlor(), 21, 13, frame, {0.4f, segments, 5, 9}), one) << segments;
}

TEST_F(Kaleidoscope, AnAngleThatIsNotFiniteTakesEveryPixelButTheCentreFromTheOrigin) {
    const Pixels frame = testing::NoiseFrame(12, 10);
    const float inf = std::numeric_limits<float>::infinity();
    for (const float angle2 : {std::numeric_limits<float>::quiet_NaN(), inf, -inf}) {
        const Pixels got = Mirrored(vexlor(), 12, 10, frame, {angle2, 4, 7, 3});
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], frame[i == 5 * 12 + 6 ? 3 * 12 + 7 : 0] & 0x00FFFFFF) << angle2 << " at " << i;
    }
}

// angle2 so far below zero that every pixel's angle rounds to -angle2, which folds into the first
// wedge as one angle for all: the sources lie on one ray from the source point, turned by the folded
// angle, which for the first cases lies far beyond the range of the short reduction of the sine
// and cosine.
TEST_F(Kaleidoscope, AnAngleThatSwampsThePixelsTurnsEverySourceByItsFoldedAngle) {
    // The cosine and sine of the folded angle written out: a C runtime's own cos of -2^76 need not
    // reduce the angle exactly (32-bit and 64-bit Windows' do not).
    struct Case {
        float angle2;
        int segments;
        double cos, sin;  // of the folded angle
    };
    constexpr double kCosOfMinus2To76 = -0.751210659828481, kSinOfMinus2To76 = 0.6600625307954227;
    const Case cases[] = {{-1e30f, 1, kCosOfMinus2To76, kSinOfMinus2To76},
                          {-1e30f, 4, kCosOfMinus2To76, kSinOfMinus2To76},
                          {-1e12f, 1, -0.7218347509126642, 0.6920654538227232},  // 2^16
                          {-1e9f, 6, 0.39185723042955, 0.9200260381967906}};     // 64
    const Pixels frame = Smooth();
    for (const Case& c : cases) {
        const Pixels got = Mirrored(vexlor(), 64, 64, frame, {c.angle2, c.segments, 32, 32});
        const double cos = c.cos, sin = c.sin;
        for (int dy = -27; dy <= 27; ++dy) {
            for (int dx = -27; dx <= 27; ++dx) {
                if (dx * dx + dy * dy > 27 * 27 || (dx == 0 && dy == 0)) continue;
                const double r = std::sqrt(double(dx * dx + dy * dy));
                const uchar4 p = Unpack(got[(32 + dy) * 64 + 32 + dx]);
                ASSERT_NEAR(p.x, 4.0 * (32.0 + r * cos), 1.01) << c.angle2 << " " << c.segments << " at " << dx << ", " << dy;
                ASSERT_NEAR(p.y, 4.0 * (32.0 + r * sin), 1.01) << c.angle2 << " " << c.segments << " at " << dx << ", " << dy;
            }
        }
    }
}

TEST_F(Kaleidoscope, TheFormatFlagChangesNothingWhenTheKernelRuns) {
    const Pixels frame = testing::NoiseFrame(30, 17);
    const Pixels rgb = Mirrored(vexlor(), 30, 17, frame, {1.2f, 6, -4, 40});
    for (const uint8_t bRGB : {0, 2, 255})
        EXPECT_EQ(Mirrored(vexlor(), 30, 17, frame, {1.2f, 6, -4, 40}, bRGB), rgb) << int(bRGB);
}

// 2pi added one single-precision addition at a time.
float AddedStepByStep(float a) {
    while (a <= 0.0f) a += kKaleidoscopeTwoPi;
    return a;
}

TEST(KaleidoscopeAngle, ReductionGivesTheResultOfAddingTwoPiStepByStep) {
    std::vector<float> angles = {0.0f,       -0.0f,      -1e-30f,     -kKaleidoscopeTwoPi, -8.0f,  -12.566371f,
                                 -15.999999f, -16.0f,    -16.000002f, -32.0f,  -100.0f,  -1e4f,  -0x1p26f,
                                 -0x1.fffffep26f, -0x1p27f, 0.5f, 7.0f};
    std::mt19937 random(11);
    std::uniform_real_distribution<float> mantissa(1.0f, 2.0f);
    for (int exponent = -8; exponent <= 26; ++exponent)
        for (int k = 0; k < 3; ++k) angles.push_back(-std::ldexp(mantissa(random), exponent));
    for (const float a : angles) {
        const float reduced = effects::ReduceAngle(a);
        ASSERT_EQ(reduced, AddedStepByStep(a)) << std::hexfloat << a;
        if (a <= 0.0f) {
            ASSERT_GT(reduced, 0.0f) << std::hexfloat << a;
            ASSERT_LE(reduced, kKaleidoscopeTwoPi) << std::hexfloat << a;
        }
    }
}

TEST(KaleidoscopeAngle, AnAngleThatAddingTwoPiCannotMoveIsReducedExactly) {
    const float inf = std::numeric_limits<float>::infinity();
    for (const float a : {-0x1.000002p27f, -1e9f, -3e38f, -std::numeric_limits<float>::max()}) {
        const double residue = std::fmod(double{a}, double{kKaleidoscopeTwoPi});
        EXPECT_EQ(effects::ReduceAngle(a), static_cast<float>(residue + kKaleidoscopeTwoPi)) << a;
    }
    EXPECT_TRUE(std::isnan(effects::ReduceAngle(-inf)));
    EXPECT_TRUE(std::isnan(effects::ReduceAngle(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_EQ(effects::ReduceAngle(inf), inf);
}

}  // namespace
}  // namespace vexlor
