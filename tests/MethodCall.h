// One call of a method that hands its result out, and what came back.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "TestSupport.h"

namespace vexlor::testing {

struct Outcome {
    HRESULT code;
    Pixels host;         // pDst, which starts as Untouched
    uint32_t* result;    // what was stored through ppDevDst, or null
    Pixels handedOut;    // the frame at `result`
};

using Method = std::function<HRESULT(const uint32_t* pSrc, uint32_t* pDst, uint32_t* pDevSrc, uint32_t** ppDevDst,
                                     uint8_t bCopyToHost)>;

// Calls `method` on `frame` from the host, or from `device` (a copy of it) when that is given.
inline Outcome CallOn(const Pixels& frame, const DeviceFrame* device, uint8_t bCopyToHost, const Method& method) {
    Outcome outcome{E_FAIL, Untouched(frame.size()), nullptr, {}};
    outcome.code = method(device != nullptr ? nullptr : frame.data(), outcome.host.data(),
                          device != nullptr ? device->get() : nullptr, &outcome.result, bCopyToHost);
    if (outcome.result != nullptr) outcome.handedOut = Download(outcome.result, frame.size());
    return outcome;
}

// The host result of a call that must succeed, checked against the result handed out.
inline Pixels Succeeds(const Pixels& frame, bool onDevice, const Method& method) {
    std::unique_ptr<DeviceFrame> device;
    if (onDevice) device = std::make_unique<DeviceFrame>(frame);
    const Outcome outcome = CallOn(frame, device.get(), 1, method);
    EXPECT_EQ(outcome.code, S_OK);
    EXPECT_EQ(outcome.handedOut, outcome.host);
    return outcome.host;
}

}  // namespace vexlor::testing
