// What the tests of the two region effects (dreamy and moonlight) share: one call of either method,
// frames drawn as maps, and the checks of the ways in and out that both methods keep alike.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "frame/ColorConversion.h"

namespace vexlor::testing {

// Dreamy and MoonLight take the same parameters; the fifth is the blur radius or the streak length.
using RegionMethod = HRESULT (IVexlor::*)(int32_t, int32_t, const uint32_t*, uint32_t*, int32_t, int32_t, int32_t,
                                          int32_t, int32_t, uint8_t, int32_t, float, uint8_t, uint32_t*, uint32_t**,
                                          uint8_t);

struct RegionCall {
    RegionMethod method;
    int width, height;
    Pixels frame;
    int32_t strength = 0;
    // Columns [left, right) and rows [top, bottom); right and bottom -1 reach the frame's edge.
    int32_t left = 0, right = -1, top = 0, bottom = -1;
    int32_t shape = 0;
    float gradient = 0;
    uint8_t inverse = 0;
    uint8_t bRGB = 1;
    bool onDevice = false;

    HRESULT Call(IVexlor& vexlor, const uint32_t* pSrc, uint32_t* pDst, uint32_t* pDevSrc, uint32_t** ppDevDst,
                 uint8_t bCopyToHost) const {
        return (vexlor.*method)(width, height, pSrc, pDst, strength, top, bottom < 0 ? height : bottom,
                                right < 0 ? width : right, left, bRGB, shape, gradient, inverse, pDevSrc, ppDevDst,
                                bCopyToHost);
    }

    // The host result, which must be what the device result handed out holds.
    Pixels Run(IVexlor& vexlor) const {
        Pixels out = Untouched(frame.size());
        uint32_t* result = nullptr;
        std::unique_ptr<DeviceFrame> device;
        if (onDevice) device = std::make_unique<DeviceFrame>(frame);
        EXPECT_EQ(Call(vexlor, onDevice ? nullptr : frame.data(), out.data(), onDevice ? device->get() : nullptr,
                       &result, 1),
                  S_OK);
        EXPECT_NE(result, nullptr);
        if (result != nullptr) {
            EXPECT_EQ(Download(result, frame.size()), out);
        }
        return out;
    }
};

// A frame drawn row by row, one character per pixel.
inline Pixels FromMap(const std::vector<std::string>& rows, const std::map<char, uint32_t>& legend) {
    Pixels frame;
    for (const std::string& row : rows)
        for (const char c : row) frame.push_back(legend.at(c));
    return frame;
}

// A YUV frame, from the host or the device and whatever flag other than 1 marks it, comes out as
// the RGB effect between the two conversions.
inline void ExpectYuvFrameIsTheRgbEffectBetweenConversions(IVexlor& vexlor, RegionCall call) {
    const Pixels yuv = NoiseFrame(call.width, call.height, 5);
    call.frame.resize(yuv.size());
    for (std::size_t i = 0; i < yuv.size(); ++i) call.frame[i] = YuvToRgb(Unpack(yuv[i]));
    Pixels expected = call.Run(vexlor);
    for (uint32_t& pixel : expected) pixel = RgbToYuv(Unpack(pixel));
    call.frame = yuv;
    for (const uint8_t bRGB : {0, 2, 255}) {
        for (const bool onDevice : {false, true}) {
            call.bRGB = bRGB, call.onDevice = onDevice;
            EXPECT_EQ(call.Run(vexlor), expected) << "bRGB " << int(bRGB) << (onDevice ? ", device" : ", host");
        }
    }
}

// Host and device input give the same result, and the caller's device frame is only read.
inline void ExpectHostAndDeviceInputAgree(IVexlor& vexlor, RegionCall call) {
    const Pixels fromHost = call.Run(vexlor);
    const DeviceFrame device(call.frame);
    uint32_t* result = nullptr;
    Pixels out = Untouched(call.frame.size());
    ASSERT_EQ(call.Call(vexlor, nullptr, out.data(), device.get(), &result, 1), S_OK);
    EXPECT_EQ(out, fromHost);
    EXPECT_NE(result, device.get());
    EXPECT_EQ(Download(device.get(), call.frame.size()), call.frame) << "the caller's frame was written";
}

// Without bCopyToHost exactly 1 pDst stays as it was, and the result is on the device alone.
inline void ExpectNoCopyLeavesTheHostFrameUntouched(IVexlor& vexlor, RegionCall call) {
    for (const uint8_t bRGB : {1, 0}) {
        call.bRGB = bRGB;
        const Pixels expected = call.Run(vexlor);
        for (const uint8_t bCopyToHost : {0, 2, 255}) {
            Pixels out = Untouched(call.frame.size());
            uint32_t* result = nullptr;
            ASSERT_EQ(call.Call(vexlor, call.frame.data(), out.data(), nullptr, &result, bCopyToHost), S_OK);
            EXPECT_EQ(out, Untouched(call.frame.size())) << "bCopyToHost " << int(bCopyToHost);
            ASSERT_NE(result, nullptr);
            EXPECT_EQ(Download(result, call.frame.size()), expected) << "bCopyToHost " << int(bCopyToHost);
        }
    }
}

// The result handed out, the work buffer of an RGB call, lives until the next call has finished:
// it can be that call's input, and then goes. A YUV call keeps only the scratch buffer that holds
// its result. `renew` starts over with a new object and returns it.
template <class Renew>
void ExpectTheHandedOutResultChainsAndNothingLeaks(RegionCall call, Renew&& renew) {
    for (const uint8_t bRGB : {1, 0}) {
        IVexlor& vexlor = renew();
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

// When the work buffer cannot be allocated the call fails, writes nothing, hands nothing out and
// keeps nothing; the next call succeeds.
template <class Renew>
void ExpectAFailedWorkBufferFailsTheCall(RegionCall call, Renew&& renew) {
    for (const uint8_t bRGB : {1, 0}) {
        for (const bool onDevice : {false, true}) {
            IVexlor& vexlor = renew();
            const DeviceFrame device(call.frame);
            const std::size_t live = device::testing::LiveAllocations();
            Pixels out = Untouched(call.frame.size());
            uint32_t* result = nullptr;
            call.bRGB = bRGB;
            device::testing::FailAllocation(4);  // after the three scratch buffers
            EXPECT_EQ(call.Call(vexlor, onDevice ? nullptr : call.frame.data(), out.data(),
                                onDevice ? device.get() : nullptr, &result, 1),
                      E_FAIL);
            EXPECT_EQ(out, Untouched(call.frame.size()));
            EXPECT_EQ(result, nullptr);
            EXPECT_EQ(device::testing::LiveAllocations(), live);
            EXPECT_EQ(call.Call(vexlor, call.frame.data(), out.data(), nullptr, &result, 1), S_OK);
        }
    }
}

}  // namespace vexlor::testing
