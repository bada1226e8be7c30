// The pen-and-ink effect: its kernel, its tones, what a caller's device frame ends up holding, and
// one worker against many.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "EffectCalls.h"
#include "effects/PenInk.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using testing::Rgb;

testing::BoundCall Ink(float blackLevel) { return testing::Bind(methods::PenInk, PenInkParams{blackLevel}); }

// The host result of an RGB frame.
Pixels Inked(IVexlor& vexlor, int width, int height, const Pixels& frame, float blackLevel = 0.0f) {
    return testing::HostResult(vexlor, Ink(blackLevel), width, height, frame);
}

// The pixels at least 6 from every edge, where both passes of the ink blur take the full kernel.
Pixels Interior(const Pixels& frame, int width, int height) {
    Pixels inside;
    for (int y = 6; y < height - 6; ++y)
        for (int x = 6; x < width - 6; ++x) inside.push_back(frame[std::size_t(y) * width + x]);
    return inside;
}

class PenInk : public testing::EffectTest {};

TEST_F(PenInk, TheInkKernelHasTheListedWeightsAndProducts) {
    const effects::pen_ink::InkKernel kernel = effects::pen_ink::BuildInkKernel(2.0);
    EXPECT_EQ(kernel.weights,
              (std::vector<int32_t>{2194, 4599, 4924, 5321, 5835, 6590, 6601, 6590, 5835, 5321, 4924, 4599, 2194}));
    ASSERT_EQ(kernel.taps.size(), 13u);
    int32_t full = 0;
    for (int k = 0; k < 13; ++k) {
        EXPECT_EQ(effects::pen_ink::InkProduct(0, kernel.taps[k]), 0);
        EXPECT_EQ(effects::pen_ink::InkProduct(1, kernel.taps[k]), kernel.weights[k]);
        full += effects::pen_ink::InkProduct(255, kernel.taps[k]);
    }
    // The truncated products take a flat 255 to 254 in one pass.
    EXPECT_EQ(full >> 16, 254);
}

TEST_F(PenInk, ThePlainProductsAndQuotientsAreTheSaturatingAndIntegerOnesForEveryByte) {
    const effects::pen_ink::InkKernel kernel = effects::pen_ink::BuildInkKernel(2.0);
    EXPECT_TRUE(effects::pen_ink::TapsInUnitRange(kernel));
    for (int v = 0; v < 256; ++v) {
        for (const float tap : kernel.taps) {
            ASSERT_EQ(effects::pen_ink::InkProduct(v, tap), TruncateToInt(float(v) * tap * 65536.0f)) << v << " " << tap;
        }
        for (int divisor = 1; divisor < 256; ++divisor) {
            ASSERT_EQ(effects::pen_ink::DodgeQuotient(v, divisor), (v << 8) / divisor) << v << " / " << divisor;
        }
    }
    for (int black = 0; black < 256; ++black) {
        for (int v = 0; v < 256; ++v) {
            const int ramp = v <= black ? 0 : v == 255 ? 225 : 225 * (v - black) / (255 - black);
            ASSERT_EQ(effects::pen_ink::RampTone(black, v), ramp) << "black " << black << ", byte " << v;
            if (black == 0) ASSERT_EQ(effects::pen_ink::InkTone(v), ramp) << "byte " << v;
        }
    }
    EXPECT_FALSE(effects::pen_ink::TapsInUnitRange({{1}, {1.5f}}));
    EXPECT_FALSE(effects::pen_ink::TapsInUnitRange({{1}, {-0.25f}}));
}

TEST_F(PenInk, FlatFramesGiveTheirInkTones) {
    struct Case {
        const char* name;
        uint32_t pixel;
        float blackLevel;
        uint32_t expected;
    };
    const Case cases[] = {
        {"white, 0.0", Gray(255), 0.0f, Gray(183)},
        {"white, 0.5", Gray(255), 0.5f, Gray(169)},
        {"white, 1.0", Gray(255), 1.0f, Gray(142)},
        {"white, 2.0 wraps to 0", Gray(255), 2.0f, Gray(183)},
        {"white, -0.5 is black level 192", Gray(255), -0.5f, Gray(59)},
        {"black, 0.0", Gray(0), 0.0f, Gray(13)},
        {"black, 0.5", Gray(0), 0.5f, Gray(0)},
        {"gray 128, 0.0", Gray(128), 0.0f, Gray(175)},
        {"red, 0.0", Rgb(255, 0, 0), 0.0f, Rgb(129, 0, 0)},
        {"red, 1.0", Rgb(255, 0, 0), 1.0f, Gray(0)},
    };
    const int side = 121;
    for (const Case& c : cases) {
        const Pixels flat = testing::Filled(side, side, c.pixel | 0xFF000000);
        const Pixels got = Interior(Inked(vexlor(), side, side, flat, c.blackLevel), side, side);
        EXPECT_EQ(got, Pixels(got.size(), c.expected)) << c.name;
    }
}

TEST_F(PenInk, AtTheBorderTheCutKernelKeepsAFlatValue) {
    // Gray 128 stays 128 under the renormalised kernel: ink 112, wash 200, luma 188, tone 165.
    const Pixels got = Inked(vexlor(), 121, 121, testing::Filled(121, 121, Gray(128)));
    for (const int at : {0, 120, 121 * 121 - 1, 121 * 5 + 5}) EXPECT_EQ(got[at], Gray(164)) << at;
}

TEST_F(PenInk, FramesSmallerThanTheKernelAreBlurredWithTheKernelCutToThem) {
    // Every pixel's window is cut, so a flat frame keeps its value through the ink blur, as at the
    // border of a large frame.
    for (const auto& [width, height] : {std::pair{1, 1}, {5, 3}, {12, 12}, {3, 7}}) {
        const Pixels got = Inked(vexlor(), width, height, testing::Filled(width, height, Gray(128)));
        EXPECT_EQ(got, testing::Filled(width, height, Gray(164))) << width << " x " << height;
    }
    // Varied small frames read nothing outside their buffers (checked under the sanitizers).
    for (const auto& [width, height] : {std::pair{1, 40}, {40, 1}, {12, 13}, {13, 12}}) {
        const Pixels got = Inked(vexlor(), width, height, testing::NoiseFrame(width, height));
        EXPECT_EQ(got.size(), std::size_t(width) * height);
    }
}

TEST_F(PenInk, ACallersRgbDeviceFrameEndsUpHoldingTheWash) {
    // White: ink 225 everywhere, dodged by a toned blur of 0.
    const testing::CallResult run =
        testing::Call(vexlor(), Ink(0.0f), 30, 20, testing::Filled(30, 20, Gray(255)), {.onDevice = true});
    ASSERT_EQ(run.code, S_OK);
    EXPECT_FALSE(run.handedBackInput);
    EXPECT_EQ(run.deviceInput, testing::Filled(30, 20, Gray(225)));
    EXPECT_EQ(run.host, testing::Filled(30, 20, Gray(183)));
}

TEST_F(PenInk, OneWorkerAndAllWorkersGiveTheSameBytesWithByte3Cleared) {
    const Pixels frame = testing::NoiseFrame(53, 41, 9);
    const Pixels all = Inked(vexlor(), 53, 41, frame, 0.3f);
    for (const uint32_t pixel : all) ASSERT_EQ(pixel >> 24, 0u);
    device::testing::SetWorkers(1);
    const Pixels one = Inked(vexlor(), 53, 41, frame, 0.3f);
    device::testing::SetWorkers(1 << 20);
    EXPECT_EQ(one, all);
}

}  // namespace
}  // namespace vexlor
