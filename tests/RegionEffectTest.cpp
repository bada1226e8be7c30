// The ways in and out that dreamy and moonlight keep alike: YUV frames, device input, the copy to
// the host, the lifetime of the handed-out work buffer and a failed allocation of it. Each
// method's test file instantiates the suite with a call through every kernel of the method.
#include "RegionEffectTest.h"

#include <gtest/gtest.h>

#include <utility>

#include "TestSupport.h"
#include "frame/ColorConversion.h"

namespace vexlor::testing {
namespace {

TEST_P(RegionEffect, AYuvFrameIsTheRgbEffectBetweenTheTwoConversions) {
    RegionCall call = GetParam();
    const Pixels yuv = NoiseFrame(call.width, call.height, 5);
    call.frame.resize(yuv.size());
    for (std::size_t i = 0; i < yuv.size(); ++i) call.frame[i] = YuvToRgb(Unpack(yuv[i]));
    Pixels expected = call.Run(vexlor());
    for (uint32_t& pixel : expected) pixel = RgbToYuv(Unpack(pixel));
    call.frame = yuv;
    for (const uint8_t bRGB : {0, 2, 255}) {
        for (const bool onDevice : {false, true}) {
            call.bRGB = bRGB, call.onDevice = onDevice;
            EXPECT_EQ(call.Run(vexlor()), expected) << "bRGB " << int(bRGB) << (onDevice ? ", device" : ", host");
        }
    }
}

TEST_P(RegionEffect, ADeviceFrameGivesTheHostResultAndIsOnlyRead) {
    const RegionCall call = GetParam();
    const Pixels fromHost = call.Run(vexlor());
    const DeviceFrame device(call.frame);
    uint32_t* result = nullptr;
    Pixels out = Untouched(call.frame.size());
    ASSERT_EQ(call.Call(vexlor(), nullptr, out.data(), device.get(), &result, 1), S_OK);
    EXPECT_EQ(out, fromHost);
    EXPECT_NE(result, device.get());
    EXPECT_EQ(Download(device.get(), call.frame.size()), call.frame) << "the caller's frame was written";
}

TEST_P(RegionEffect, WithoutCopyToHostTheHostFrameIsUntouched) {
    RegionCall call = GetParam();
    for (const uint8_t bRGB : {1, 0}) {
        call.bRGB = bRGB;
        const Pixels expected = call.Run(vexlor());
        for (const uint8_t bCopyToHost : {0, 2, 255}) {
            Pixels out = Untouched(call.frame.size());
            uint32_t* result = nullptr;
            ASSERT_EQ(call.Call(vexlor(), call.frame.data(), out.data(), nullptr, &result, bCopyToHost), S_OK);
            EXPECT_EQ(out, Untouched(call.frame.size())) << "bCopyToHost " << int(bCopyToHost);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(Download(result, call.frame.size()), expected) << "bCopyToHost " << int(bCopyToHost);
        }
    }
}

// A width of 0 is a divisor of the pixel index: the threads of the one block write only padding.
TEST_P(RegionEffect, AFrameWithNoPixelsSucceeds) {
    RegionCall call = GetParam();
    uint32_t pixel = 0;
    uint32_t* result = nullptr;
    for (const auto& [width, height] : {std::pair{0, 0}, std::pair{0, 7}, std::pair{640, 0}}) {
        for (const uint8_t bRGB : {1, 0}) {
            call.width = width, call.height = height, call.bRGB = bRGB;
            EXPECT_EQ(call.Call(vexlor(), &pixel, &pixel, nullptr, &result, 1), S_OK) << width << " x " << height;
        }
    }
}

// The result handed out, the work buffer of an RGB call, lives until the next call has finished:
// it can be that call's input, and then goes. A YUV call keeps only the scratch buffer that holds
// its result.
TEST_P(RegionEffect, TheHandedOutResultCanBeChainedIntoTheNextCallAndNothingLeaks) {
    RegionCall call = GetParam();
    for (const uint8_t bRGB : {1, 0}) {
        IVexlor& vexlor = Fresh();
        const std::size_t live = device::testing::LiveAllocations();
        call.bRGB = bRGB;
        Pixels once = Untouched(call.frame.size());
        uint32_t* first = nullptr;
        ASSERT_EQ(call.Call(vexlor, call.frame.data(), once.data(), nullptr, &first, 1), S_OK);
        EXPECT_EQ(device::testing::LiveAllocations(), live + 1) << "bRGB " << int(bRGB) << ": one buffer kept";

        Pixels twice = Untouched(call.frame.size());
        uint32_t* second = nullptr;
        ASSERT_EQ(call.Call(vexlor, nullptr, twice.data(), first, &second, 1), S_OK);
        EXPECT_NE(second, first);
        EXPECT_EQ(device::testing::LiveAllocations(), live + 1) << "the first result went when the second call ended";
        RegionCall again = call;
        again.frame = once;
        EXPECT_EQ(twice, again.Run(vexlor)) << "bRGB " << int(bRGB);
    }
}

}  // namespace
}  // namespace vexlor::testing
