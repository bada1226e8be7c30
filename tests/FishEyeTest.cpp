// The two fish-eye methods: the radial mappings, the circle, clamping at the frame's edges, and
// parameters outside the mappings' range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using testing::Pixels;

using FishEyeMethod = HRESULT (*)(IVexlor&, const FrameArguments&, const FishEyeParams&);

struct Lens {
    const char* name;
    FishEyeMethod method;
};
const Lens kForward{"FishEye_NoInverse", methods::FishEye_NoInverse};
const Lens kInverse{"FishEye_Inverse", methods::FishEye_Inverse};

// Byte 0 is four times the column, byte 1 four times the row, byte 2 constant and byte 3 set, so
// that a sample tells where it was taken to a quarter of a pixel and whether it left the frame.
Pixels Ramp(int width, int height) {
    return testing::MakeFrame(width, height, [](int x, int y) { return Pack(4 * x, 4 * y, 200, 0xFF); });
}

// The host result of `frame`, width x height pixels.
Pixels Lensed(IVexlor& vexlor, const Lens& lens, int width, int height, const Pixels& frame,
              const FishEyeParams& params) {
    return testing::HostResult(vexlor, testing::Bind(lens.method, params), width, height, frame);
}

class FishEye : public testing::EffectTest {};

struct CircleCase {
    const char* what;
    int width, height;
    Pixels frame;
    FishEyeParams params;
    int radiusSquared;  // the pixels farther than this from the centre are copied
    int fewestRemapped;
    bool ramp;  // the frame is a ramp, whose byte 2 would show a sample taken outside it
};

TEST_F(FishEye, PixelsOutsideTheCircleAndTheCentreAreCopiedAndSamplesStayInTheFrame) {
    const CircleCase cases[] = {
        // Ratio 0.5 of 30 rows.
        {"a radius of 7.5 pixels about (17, 12)", 40, 30, testing::NoiseFrame(40, 30), {0.2f, 0.5f, 17, 12}, 56, 100,
         false},
        {"a centre outside the frame: radius 16 about (-5, 20)", 16, 16, Ramp(16, 16), {0.1f, 2.0f, -5, 20}, 256, 20,
         true},
    };
    for (const CircleCase& c : cases) {
        const Pixels plain = testing::WithoutAlpha(c.frame);
        for (const Lens& lens : {kForward, kInverse}) {
            const Pixels got = Lensed(vexlor(), lens, c.width, c.height, c.frame, c.params);
            int remapped = 0;
            for (int y = 0; y < c.height; ++y) {
                for (int x = 0; x < c.width; ++x) {
                    const int i = y * c.width + x;
                    const int dx = x - c.params.CenterX, dy = y - c.params.CenterY;
                    if (c.ramp) {
                        ASSERT_EQ(Unpack(got[i]).z, 200) << lens.name << " read outside at " << x << ", " << y;
                    }
                    if (dx * dx + dy * dy > c.radiusSquared || (dx == 0 && dy == 0)) {
                        ASSERT_EQ(got[i], plain[i]) << lens.name << ", " << c.what << " at " << x << ", " << y;
                    } else {
                        remapped += got[i] != plain[i];
                    }
                }
            }
            EXPECT_GT(remapped, c.fewestRemapped) << lens.name << ", " << c.what;
        }
    }
}

struct MappingCase {
    Lens lens;
    float curvature;
};

TEST_F(FishEye, PixelsOnARayAreTakenFromTheDistanceTheMappingGives) {
    // 64 x 64 about (32, 32), radius t = 32. Forward: R(r) = ((1 + c t)^(r / t) - 1) / c; inverse:
    // R(r) = t ln(1 + c r) / ln(1 + c t). Both keep the rim: R(t) = t.
    const MappingCase cases[] = {{kForward, 0.05f}, {kForward, -0.02f}, {kInverse, 0.05f}, {kInverse, -0.02f}};
    const Pixels frame = Ramp(64, 64);
    for (const MappingCase& c : cases) {
        const Pixels got = Lensed(vexlor(), c.lens, 64, 64, frame, {c.curvature, 1.0f, 32, 32});
        const double k = c.curvature, t = 32;
        for (const int r : {1, 4, 8, 16, 24, 31, 32}) {
            const double mapped = c.lens.method == kForward.method ? (std::pow(1 + k * t, r / t) - 1) / k
                                                                   : t * std::log(1 + k * r) / std::log(1 + k * t);
            struct Ray {
                int dx, dy;
            };
            for (const Ray ray : {Ray{1, 0}, Ray{-1, 0}, Ray{0, 1}, Ray{0, -1}}) {
                if (32 + r * ray.dx > 63 || 32 + r * ray.dy > 63) continue;
                const uchar4 sample = Unpack(got[(32 + r * ray.dy) * 64 + 32 + r * ray.dx]);
                const std::string where = std::string(c.lens.name) + " c " + std::to_string(c.curvature) +
                                          " r " + std::to_string(r) + " ray " + std::to_string(ray.dx) + "," +
                                          std::to_string(ray.dy);
                // Past column or row 63 the last one is its own neighbour.
                EXPECT_NEAR(sample.x, 4 * std::min(32 + mapped * ray.dx, 63.0), 1.0) << where;
                EXPECT_NEAR(sample.y, 4 * std::min(32 + mapped * ray.dy, 63.0), 1.0) << where;
                EXPECT_EQ(sample.z, 200) << where;
                EXPECT_EQ(sample.w, 0) << where;
            }
        }
    }
}

struct EdgeCase {
    const char* what;
    int centerX, centerY, x, y;
    int channel;  // 0: byte 0 (the column), 1: byte 1 (the row)
    int expected;
};

TEST_F(FishEye, SamplesBeyondTheFrameReadItsEdgeAndTheLastColumnAndRowAreTheirOwnNeighbours) {
    // 16 x 16 ramp, radius 8, inverse mapping with c = 1: R(3) = 5.05, R(7) = 7.57.
    const EdgeCase cases[] = {
        {"past the last column", 12, 8, 15, 8, 0, 60},
        {"left of column 0", 3, 8, 0, 8, 0, 0},
        {"past the last row", 8, 12, 8, 15, 1, 60},
        {"above row 0", 8, 3, 8, 0, 1, 0},
        {"inside the last column", 8, 8, 15, 8, 0, 60},
        {"inside the last row", 8, 8, 8, 15, 1, 60},
    };
    const Pixels frame = Ramp(16, 16);
    for (const EdgeCase& c : cases) {
        const Pixels got = Lensed(vexlor(), kInverse, 16, 16, frame, {1.0f, 1.0f, c.centerX, c.centerY});
        const uchar4 sample = Unpack(got[c.y * 16 + c.x]);
        EXPECT_EQ(c.channel == 0 ? sample.x : sample.y, c.expected) << c.what;
        EXPECT_EQ(sample.z, 200) << c.what;
    }
}

struct DegenerateCase {
    Lens lens;
    float curvature, ratio;
};

TEST_F(FishEye, ParametersOutsideTheMappingsRangeTakeEveryPixelInsideTheCircleFromTheOrigin) {
    // The positions are not numbers and convert to (0, 0); the centre keeps its colour and the rim,
    // d^2 = t^2 = 25, counts as inside. A radius that is not a number leaves no pixel inside.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const DegenerateCase cases[] = {
        {kForward, 0.0f, 0.5f}, {kInverse, 0.0f, 0.5f}, {kForward, nan, 0.5f}, {kInverse, nan, 0.5f},
        {kForward, inf, 0.5f}, {kInverse, -inf, 0.5f}, {kForward, -1.0f, 0.5f}, {kInverse, -1.0f, 0.5f},
        {kForward, 0.1f, inf}, {kInverse, 0.1f, inf}, {kForward, 0.1f, nan}, {kInverse, 0.1f, nan},
    };
    const Pixels frame = testing::NoiseFrame(20, 20);
    const Pixels plain = testing::WithoutAlpha(frame);
    for (const DegenerateCase& c : cases) {
        const Pixels got = Lensed(vexlor(), c.lens, 20, 20, frame, {c.curvature, c.ratio, 9, 9});
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                const int d2 = (x - 9) * (x - 9) + (y - 9) * (y - 9);
                const bool inside = std::isnan(c.ratio) ? false : std::isinf(c.ratio) || d2 <= 25;
                const uint32_t expected = inside && d2 != 0 ? plain[0] : plain[y * 20 + x];
                ASSERT_EQ(got[y * 20 + x], expected)
                    << c.lens.name << " c " << c.curvature << " ratio " << c.ratio << " at " << x << ", " << y;
            }
        }
    }
}

}  // namespace
}  // namespace vexlor
