// The ways a frame comes into an effect that works in RGB, checked alike for every such effect:
// host and device input, RGB and YUV frames, the buffer handed out, no copy to the host and
// rejected input.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "TestSupport.h"
#include "frame/ColorConversion.h"

namespace vexlor::testing {

// An effect method with its own parameters bound, given the ones every method shares.
using EffectMethod = std::function<HRESULT(IVexlor& vexlor, const uint32_t* pSrc, uint32_t* pDst, uint8_t bRGB,
                                           uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost)>;

struct EffectRun {
    HRESULT result;
    Pixels host;           // pDst after the call
    uint32_t* handedOut;   // what ppDevDst received
    bool handedOutInput;   // it is the caller's device frame
    Pixels handedOutFrame; // the frame at that address
    Pixels input;          // the caller's device frame after the call (device input only)
};

// One call on `frame`, from the host or from a device frame of scratch capacity.
inline EffectRun RunEffect(IVexlor& vexlor, const EffectMethod& method, const Pixels& frame, uint8_t bRGB,
                           bool onDevice, uint8_t bCopyToHost = 1) {
    EffectRun run{E_FAIL, Untouched(frame.size()), nullptr, false, {}, {}};
    std::unique_ptr<DeviceFrame> device;
    if (onDevice) device = std::make_unique<DeviceFrame>(frame);
    uint32_t* const pDevSrc = onDevice ? device->get() : nullptr;
    run.result = method(vexlor, onDevice ? nullptr : frame.data(), run.host.data(), bRGB, pDevSrc, &run.handedOut,
                        bCopyToHost);
    run.handedOutInput = onDevice && run.handedOut == pDevSrc;
    if (run.handedOut != nullptr) run.handedOutFrame = Download(run.handedOut, frame.size());
    if (onDevice) run.input = Download(pDevSrc, frame.size());
    return run;
}

// The RGB result of `frame` from the host; every other way must agree with it. An RGB device frame
// is processed in place and handed back; a YUV frame (any bRGB but 1) gives the RGB result of its
// conversion, converted back, in a library buffer, and its device frame is only read; without the
// copy, pDst is left alone.
inline void ExpectEveryPathAgrees(IVexlor& vexlor, const EffectMethod& method, const Pixels& frame) {
    const EffectRun host = RunEffect(vexlor, method, frame, 1, false);
    ASSERT_EQ(host.result, S_OK);
    ASSERT_NE(host.handedOut, nullptr);
    EXPECT_EQ(host.handedOutFrame, host.host) << "the host copy is the frame handed out";

    const EffectRun device = RunEffect(vexlor, method, frame, 1, true);
    EXPECT_EQ(device.result, S_OK);
    EXPECT_TRUE(device.handedOutInput) << "an RGB device frame is handed back";
    EXPECT_EQ(device.input, host.host) << "an RGB device frame is processed in place";
    EXPECT_EQ(device.host, host.host);

    for (const uint8_t bCopyToHost : {0, 2}) {
        const EffectRun quiet = RunEffect(vexlor, method, frame, 1, false, bCopyToHost);
        EXPECT_EQ(quiet.result, S_OK);
        EXPECT_EQ(quiet.host, Untouched(frame.size())) << "bCopyToHost " << int(bCopyToHost) << " copies nothing";
        EXPECT_EQ(quiet.handedOutFrame, host.host);
    }

    Pixels rgb(frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i) rgb[i] = YuvToRgb(Unpack(frame[i]));
    Pixels expected = RunEffect(vexlor, method, rgb, 1, false).host;
    for (uint32_t& pixel : expected) pixel = RgbToYuv(Unpack(pixel));
    for (const uint8_t bRGB : {0, 2, 255}) {
        for (const bool onDevice : {false, true}) {
            const EffectRun yuv = RunEffect(vexlor, method, frame, bRGB, onDevice);
            const char* from = onDevice ? ", device" : ", host";
            EXPECT_EQ(yuv.result, S_OK);
            EXPECT_EQ(yuv.host, expected) << "bRGB " << int(bRGB) << from;
            EXPECT_EQ(yuv.handedOutFrame, expected) << "bRGB " << int(bRGB) << from;
            EXPECT_FALSE(yuv.handedOutInput);
            if (onDevice) {
                EXPECT_EQ(yuv.input, frame) << "a YUV device frame is only read";
            }
        }
    }
}

// Input the effect rejects: the call fails and writes nothing, neither pDst nor a device frame.
inline void ExpectRejected(IVexlor& vexlor, const EffectMethod& method, const Pixels& frame) {
    for (const uint8_t bRGB : {1, 0}) {
        for (const bool onDevice : {false, true}) {
            const EffectRun run = RunEffect(vexlor, method, frame, bRGB, onDevice);
            EXPECT_EQ(run.result, E_FAIL);
            EXPECT_EQ(run.host, Untouched(frame.size()));
            EXPECT_EQ(run.handedOut, nullptr);
            if (onDevice) {
                EXPECT_EQ(run.input, frame);
            }
        }
    }
}

}  // namespace vexlor::testing
