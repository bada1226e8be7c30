// The two fish-eye methods: the radial mappings, the circle, clamping at the frame's edges, and
// every way a frame can come in and go out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "FrameCalls.h"
#include "TestSupport.h"

namespace vexlor {
namespace {

using testing::Pixels;

enum class Method { kNoInverse, kInverse };

const char* Name(Method method) { return method == Method::kNoInverse ? "FishEye_NoInverse" : "FishEye_Inverse"; }

// Byte 0 is four times the column, byte 1 four times the row, byte 2 constant and byte 3 set, so
// that a sample tells where it was taken to a quarter of a pixel and whether it left the frame.
Pixels Ramp(int width, int height) {
    return testing::MakeFrame(width, height, [](int x, int y) { return Pack(4 * x, 4 * y, 200, 0xFF); });
}

struct FishEyeCall {
    Method method;
    int width, height;
    Pixels frame;
    float curvature = 0.05f, ratio = 1.0f;
    int centerX = 0, centerY = 0;
    bool onDevice = false;

    testing::FrameMethod Bound(IVexlor& vexlor) const {
        return [*this, &vexlor](const uint32_t* pSrc, uint32_t* pDst, uint32_t* pDevSrc, uint32_t** ppDevDst,
                                uint8_t bCopyToHost) {
            auto fishEye = method == Method::kNoInverse ? &IVexlor::FishEye_NoInverse : &IVexlor::FishEye_Inverse;
            return (vexlor.*fishEye)(width, height, pSrc, pDst, curvature, ratio, centerX, centerY, pDevSrc,
                                     ppDevDst, bCopyToHost);
        };
    }
    Pixels Run(IVexlor& vexlor) const { return testing::RunOn(frame, onDevice, Bound(vexlor)); }
};

class FishEye : public testing::EffectTest {};

TEST_F(FishEye, TheCentreKeepsItsColourAndPixelsOutsideTheCircleAreCopied) {
    // 40 x 30 with ratio 0.5: a radius of 7.5 pixels about (17, 12).
    const Pixels frame = testing::NoiseFrame(40, 30);
    const Pixels plain = testing::WithoutAlpha(frame);
    for (const Method method : {Method::kNoInverse, Method::kInverse}) {
        for (const bool onDevice : {false, true}) {
            const FishEyeCall call{method, 40, 30, frame, 0.2f, 0.5f, 17, 12, onDevice};
            const Pixels got = call.Run(vexlor());
            int remapped = 0;
            for (int y = 0; y < 30; ++y) {
                for (int x = 0; x < 40; ++x) {
                    const int i = y * 40 + x, d2 = (x - 17) * (x - 17) + (y - 12) * (y - 12);
                    if (d2 > 56 || d2 == 0) {
                        ASSERT_EQ(got[i], plain[i]) << Name(method) << " at " << x << ", " << y;
                    } else {
                        remapped += got[i] != plain[i];
                    }
                }
            }
            EXPECT_GT(remapped, 100) << Name(method);
        }
    }
}

struct MappingCase {
    Method method;
    float curvature;
};

TEST_F(FishEye, PixelsOnARayAreTakenFromTheDistanceTheMappingGives) {
    // 64 x 64 about (32, 32), radius t = 32. Forward: R(r) = ((1 + c t)^(r / t) - 1) / c; inverse:
    // R(r) = t ln(1 + c r) / ln(1 + c t). Both keep the rim: R(t) = t.
    const MappingCase cases[] = {{Method::kNoInverse, 0.05f},
                                 {Method::kNoInverse, -0.02f},
                                 {Method::kInverse, 0.05f},
                                 {Method::kInverse, -0.02f}};
    const Pixels frame = Ramp(64, 64);
    for (const MappingCase& c : cases) {
        const Pixels got = FishEyeCall{c.method, 64, 64, frame, c.curvature, 1.0f, 32, 32}.Run(vexlor());
        const double k = c.curvature, t = 32;
        for (const int r : {1, 4, 8, 16, 24, 31, 32}) {
            const double mapped = c.method == Method::kNoInverse ? (std::pow(1 + k * t, r / t) - 1) / k
                                                                 : t * std::log(1 + k * r) / std::log(1 + k * t);
            struct Ray {
                int dx, dy;
            };
            for (const Ray ray : {Ray{1, 0}, Ray{-1, 0}, Ray{0, 1}, Ray{0, -1}}) {
                if (32 + r * ray.dx > 63 || 32 + r * ray.dy > 63) continue;
                const uchar4 sample = Unpack(got[(32 + r * ray.dy) * 64 + 32 + r * ray.dx]);
                const std::string where = std::string(Name(c.method)) + " c " + std::to_string(c.curvature) +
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
        const Pixels got = FishEyeCall{Method::kInverse, 16, 16, frame, 1.0f, 1.0f, c.centerX, c.centerY}.Run(vexlor());
        const uchar4 sample = Unpack(got[c.y * 16 + c.x]);
        EXPECT_EQ(c.channel == 0 ? sample.x : sample.y, c.expected) << c.what;
        EXPECT_EQ(sample.z, 200) << c.what;
    }
}

TEST_F(FishEye, ACentreOutsideTheFrameClipsTheCircleAndSamplesStayInside) {
    const Pixels frame = Ramp(16, 16);
    const Pixels plain = testing::WithoutAlpha(frame);
    for (const Method method : {Method::kNoInverse, Method::kInverse}) {
        // Radius 16 about (-5, 20).
        const Pixels got = FishEyeCall{method, 16, 16, frame, 0.1f, 2.0f, -5, 20}.Run(vexlor());
        int remapped = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const int i = y * 16 + x;
                ASSERT_EQ(Unpack(got[i]).z, 200) << Name(method) << " read outside the frame at " << x << ", " << y;
                if ((x + 5) * (x + 5) + (y - 20) * (y - 20) > 256) {
                    ASSERT_EQ(got[i], plain[i]) << Name(method) << " at " << x << ", " << y;
                } else {
                    remapped += got[i] != plain[i];
                }
            }
        }
        EXPECT_GT(remapped, 20) << Name(method);
    }
}

struct DegenerateCase {
    Method method;
    float curvature, ratio;
};

TEST_F(FishEye, ParametersOutsideTheMappingsRangeTakeEveryPixelInsideTheCircleFromTheOrigin) {
    // The positions are not numbers and convert to (0, 0); the centre keeps its colour and the rim,
    // d^2 = t^2 = 25, counts as inside. A radius that is not a number leaves no pixel inside.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const DegenerateCase cases[] = {
        {Method::kNoInverse, 0.0f, 0.5f},  {Method::kInverse, 0.0f, 0.5f},   {Method::kNoInverse, nan, 0.5f},
        {Method::kInverse, nan, 0.5f},     {Method::kNoInverse, inf, 0.5f},  {Method::kInverse, -inf, 0.5f},
        {Method::kNoInverse, -1.0f, 0.5f}, {Method::kInverse, -1.0f, 0.5f},  {Method::kNoInverse, 0.1f, inf},
        {Method::kInverse, 0.1f, inf},     {Method::kNoInverse, 0.1f, nan},  {Method::kInverse, 0.1f, nan},
    };
    const Pixels frame = testing::NoiseFrame(20, 20);
    const Pixels plain = testing::WithoutAlpha(frame);
    for (const DegenerateCase& c : cases) {
        const Pixels got = FishEyeCall{c.method, 20, 20, frame, c.curvature, c.ratio, 9, 9}.Run(vexlor());
        for (int y = 0; y < 20; ++y) {
            for (int x = 0; x < 20; ++x) {
                const int d2 = (x - 9) * (x - 9) + (y - 9) * (y - 9);
                const bool inside = std::isnan(c.ratio) ? false : std::isinf(c.ratio) || d2 <= 25;
                const uint32_t expected = inside && d2 != 0 ? plain[0] : plain[y * 20 + x];
                ASSERT_EQ(got[y * 20 + x], expected)
                    << Name(c.method) << " c " << c.curvature << " ratio " << c.ratio << " at " << x << ", " << y;
            }
        }
    }
}

TEST_F(FishEye, AFrameWithoutPixelsSucceeds) {
    const Pixels none(1);
    Pixels out(1);
    for (const Method method : {Method::kNoInverse, Method::kInverse}) {
        for (const auto& [width, height] : {std::pair{0, 0}, std::pair{0, 7}, std::pair{7, 0}}) {
            uint32_t* result = nullptr;
            const FishEyeCall call{method, width, height, none};
            EXPECT_EQ(call.Bound(vexlor())(none.data(), out.data(), nullptr, &result, 1), S_OK) << Name(method);
            EXPECT_NE(result, nullptr);
        }
    }
}

TEST_F(FishEye, ADeviceFrameIsOnlyReadAndWithoutTheCopyFlagTheHostOutputIsUntouched) {
    const Pixels frame = testing::NoiseFrame(33, 21, 5);
    for (const Method method : {Method::kNoInverse, Method::kInverse}) {
        const FishEyeCall call{method, 33, 21, frame, 0.08f, 0.9f, 15, 11};
        testing::ExpectDeviceFrameOnlyRead(frame, call.Run(vexlor()), call.Bound(vexlor()), Name(method));
    }
}

TEST_F(FishEye, ASkippedLaunchStillHandsOutTheResultBuffer) {
    const Pixels frame = testing::NoiseFrame(8, 8);
    for (const Method method : {Method::kNoInverse, Method::kInverse}) {
        const FishEyeCall call{method, 8, 8, frame};
        Pixels out(frame.size());
        uint32_t* result = nullptr;
        device::testing::FailLaunches(true);
        EXPECT_EQ(call.Bound(vexlor())(frame.data(), out.data(), nullptr, &result, 1), S_OK);
        device::testing::FailLaunches(false);
        EXPECT_NE(result, nullptr) << Name(method);
    }
}

}  // namespace
}  // namespace vexlor
