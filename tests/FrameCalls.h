// The paths every method with the shared frame parameters has: the frame given on the host or on
// the device, and the copy to the host asked for or not.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "TestSupport.h"

namespace vexlor::testing {

// One method call on a frame with its effect parameters bound.
using FrameMethod = std::function<HRESULT(const uint32_t* pSrc, uint32_t* pDst, uint32_t* pDevSrc,
                                          uint32_t** ppDevDst, uint8_t bCopyToHost)>;

// One call and what came back.
struct Outcome {
    HRESULT code;
    Pixels host;         // pDst, which starts as Untouched
    uint32_t* result;    // what was stored through ppDevDst, or null
    Pixels handedOut;    // the frame at `result`
};

// Calls `method` on `frame` from the host, or from `device` (a copy of it) when that is given.
inline Outcome CallOn(const Pixels& frame, const DeviceFrame* device, uint8_t bCopyToHost, const FrameMethod& method) {
    Outcome outcome{E_FAIL, Untouched(frame.size()), nullptr, {}};
    outcome.code = method(device != nullptr ? nullptr : frame.data(), outcome.host.data(),
                          device != nullptr ? device->get() : nullptr, &outcome.result, bCopyToHost);
    if (outcome.result != nullptr) outcome.handedOut = Download(outcome.result, frame.size());
    return outcome;
}

// The host result of the call on `frame`, given on the host or on the device; the device result
// handed out must hold the same.
inline Pixels RunOn(const Pixels& frame, bool onDevice, const FrameMethod& method) {
    Pixels out = Untouched(frame.size());
    uint32_t* result = nullptr;
    std::unique_ptr<DeviceFrame> device;
    if (onDevice) device = std::make_unique<DeviceFrame>(frame);
    EXPECT_EQ(method(onDevice ? nullptr : frame.data(), out.data(), onDevice ? device->get() : nullptr, &result, 1),
              S_OK);
    EXPECT_NE(result, nullptr);
    if (result != nullptr) {
        EXPECT_EQ(Download(result, frame.size()), out);
    }
    return out;
}

// From a device frame, without pSrc and without the copy flag: the device frame is only read, pDst
// is untouched and the device result is `expected`.
inline void ExpectDeviceFrameOnlyRead(const Pixels& frame, const Pixels& expected, const FrameMethod& method,
                                      const std::string& what) {
    for (const uint8_t bCopyToHost : {0, 2, 255}) {
        const DeviceFrame device(frame);
        Pixels out = Untouched(frame.size());
        uint32_t* result = nullptr;
        ASSERT_EQ(method(nullptr, out.data(), device.get(), &result, bCopyToHost), S_OK) << what;
        EXPECT_EQ(out, Untouched(frame.size())) << what << ", flag " << int(bCopyToHost);
        ASSERT_NE(result, nullptr) << what;
        EXPECT_EQ(Download(result, frame.size()), expected) << what;
        EXPECT_EQ(Download(device.get(), frame.size()), frame) << what;
    }
}

}  // namespace vexlor::testing
