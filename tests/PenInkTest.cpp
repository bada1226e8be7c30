// The pen-and-ink effect: its kernel, its tones, and every way a frame comes in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "effects/PenInk.h"
#include "frame/ColorConversion.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using testing::Rgb;

// One call of PenInk; the defaults are black level 0 and an RGB host frame copied back.
struct InkCall {
    int width, height;
    Pixels frame;
    float blackLevel = 0.0f;
    uint8_t bRGB = 1;
    bool onDevice = false;

    // The host result, which is also what the handed-out device address holds.
    Pixels Run(IVexlor& vexlor, uint32_t** handedOut = nullptr) const {
        Pixels out = testing::Untouched(frame.size());
        uint32_t* result = nullptr;
        std::unique_ptr<testing::DeviceFrame> device;
        if (onDevice) device = std::make_unique<testing::DeviceFrame>(frame);
        EXPECT_EQ(vexlor.PenInk(width, height, onDevice ? nullptr : frame.data(), out.data(), blackLevel, bRGB,
                                onDevice ? device->get() : nullptr, &result, 1),
                  S_OK);
        EXPECT_NE(result, nullptr);
        if (result != nullptr) {
            EXPECT_EQ(testing::Download(result, frame.size()), out);
        }
        if (handedOut != nullptr) *handedOut = result;
        return out;
    }
};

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
    ASSERT_EQ(kernel.products.size(), 13u * 256);
    int32_t full = 0;
    for (int k = 0; k < 13; ++k) {
        EXPECT_EQ(kernel.products[k * 256], 0);
        EXPECT_EQ(kernel.products[k * 256 + 1], kernel.weights[k]);
        full += kernel.products[k * 256 + 255];
    }
    // The truncated products take a flat 255 to 254 in one pass.
    EXPECT_EQ(full >> 16, 254);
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
        InkCall call{side, side, testing::Filled(side, side, c.pixel | 0xFF000000), c.blackLevel};
        const Pixels got = Interior(call.Run(vexlor()), side, side);
        EXPECT_EQ(got, Pixels(got.size(), c.expected)) << c.name;
    }
}

TEST_F(PenInk, AtTheBorderTheCutKernelKeepsAFlatValue) {
    // Gray 128 stays 128 under the renormalised kernel: ink 112, wash 200, luma 188, tone 165.
    const Pixels got = InkCall{121, 121, testing::Filled(121, 121, Gray(128))}.Run(vexlor());
    for (const int at : {0, 120, 121 * 121 - 1, 121 * 5 + 5}) EXPECT_EQ(got[at], Gray(164)) << at;
}

TEST_F(PenInk, FramesSmallerThanTheKernelAreBlurredWithTheKernelCutToThem) {
    // Every pixel's window is cut, so a flat frame keeps its value through the ink blur, as at the
    // border of a large frame.
    for (const auto& [width, height] : {std::pair{1, 1}, {5, 3}, {12, 12}, {3, 7}}) {
        const Pixels got = InkCall{width, height, testing::Filled(width, height, Gray(128))}.Run(vexlor());
        EXPECT_EQ(got, testing::Filled(width, height, Gray(164))) << width << " x " << height;
    }
    // Varied small frames read nothing outside their buffers (checked under the sanitizers).
    for (const auto& [width, height] : {std::pair{1, 40}, {40, 1}, {12, 13}, {13, 12}}) {
        const Pixels got = InkCall{width, height, testing::NoiseFrame(width, height)}.Run(vexlor());
        EXPECT_EQ(got.size(), std::size_t(width) * height);
    }
}

TEST_F(PenInk, ACallersRgbDeviceFrameEndsUpHoldingTheWash) {
    // White: ink 225 everywhere, dodged by a toned blur of 0.
    const Pixels frame = testing::Filled(30, 20, Gray(255));
    const testing::DeviceFrame device(frame);
    Pixels out = testing::Untouched(frame.size());
    uint32_t* result = nullptr;
    ASSERT_EQ(vexlor().PenInk(30, 20, nullptr, out.data(), 0.0f, 1, device.get(), &result, 1), S_OK);
    EXPECT_NE(result, device.get());
    EXPECT_EQ(testing::Download(device.get(), frame.size()), testing::Filled(30, 20, Gray(225)));
    EXPECT_EQ(out, testing::Filled(30, 20, Gray(183)));
}

TEST_F(PenInk, HostAndDeviceRgbFramesGiveTheSameBytesWithByte3Cleared) {
    InkCall call{53, 41, testing::NoiseFrame(53, 41, 9), 0.3f};
    const Pixels host = call.Run(vexlor());
    for (const uint32_t pixel : host) ASSERT_EQ(pixel >> 24, 0u);
    call.onDevice = true;
    EXPECT_EQ(call.Run(vexlor()), host);
    device::testing::SetWorkers(1);
    const Pixels one = call.Run(vexlor());
    device::testing::SetWorkers(1 << 20);
    EXPECT_EQ(one, host) << "one worker and all workers";
}

TEST_F(PenInk, AYuvFrameIsTheRgbEffectBetweenTheTwoConversions) {
    const int width = 37, height = 23;
    const Pixels yuv = testing::NoiseFrame(width, height, 4);
    Pixels rgb(yuv.size());
    for (std::size_t i = 0; i < yuv.size(); ++i) rgb[i] = YuvToRgb(Unpack(yuv[i]));
    Pixels expected = InkCall{width, height, rgb, 0.7f}.Run(vexlor());
    for (uint32_t& pixel : expected) pixel = RgbToYuv(Unpack(pixel));
    for (const uint8_t bRGB : {0, 2, 255}) {
        for (const bool onDevice : {false, true}) {
            InkCall call{width, height, yuv, 0.7f, bRGB, onDevice};
            EXPECT_EQ(call.Run(vexlor()), expected) << "bRGB " << int(bRGB) << (onDevice ? ", device" : ", host");
        }
    }
    const testing::DeviceFrame device(yuv);
    uint32_t* result = nullptr;
    ASSERT_EQ(vexlor().PenInk(width, height, nullptr, nullptr, 0.7f, 0, device.get(), &result, 0), S_OK);
    EXPECT_EQ(testing::Download(device.get(), yuv.size()), yuv) << "a YUV device frame is only read";
    EXPECT_EQ(testing::Download(result, yuv.size()), expected);
}

TEST_F(PenInk, WithoutCopyToHostPDstIsUntouched) {
    const Pixels frame = testing::NoiseFrame(20, 20);
    for (const uint8_t bRGB : {1, 0}) {
        Pixels out = testing::Untouched(frame.size());
        uint32_t* result = nullptr;
        ASSERT_EQ(vexlor().PenInk(20, 20, frame.data(), out.data(), 0.2f, bRGB, nullptr, &result, 2), S_OK);
        EXPECT_NE(result, nullptr);
        EXPECT_EQ(out, testing::Untouched(frame.size()));
    }
}

TEST_F(PenInk, TheLastErrorAfterTheWashGoesToTheDebuggerOutputAndTheCallSucceeds) {
    const Pixels frame = testing::Filled(16, 16, Gray(90));
    uint32_t* result = nullptr;
    Pixels out(frame.size());
    device::GetLastError();
    ::testing::internal::CaptureStderr();
    device::testing::FailLaunches(true);
    const HRESULT failedLaunches = vexlor().PenInk(16, 16, frame.data(), out.data(), 0.0f, 1, nullptr, &result, 1);
    device::testing::FailLaunches(false);
    const std::string reported = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(failedLaunches, S_OK);
    EXPECT_EQ(reported, device::GetErrorString(device::kErrorInvalidConfiguration));

    device::GetLastError();  // the launches after the wash failed too
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(vexlor().PenInk(16, 16, frame.data(), out.data(), 0.0f, 1, nullptr, &result, 1), S_OK);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace vexlor
