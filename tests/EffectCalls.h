// The one way the tests call a method: the method with its effect parameters bound (Bind), called
// on a frame from the host or from the device with the flags a test chooses (Call), and what came
// back.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "TestSupport.h"
#include "effects/Params.h"
#include "interface/Methods.h"

namespace vexlor::testing {

// A method with its own parameters bound; it is given the frame arguments.
using Method = std::function<HRESULT(IVexlor& vexlor, const FrameArguments& frame)>;

template <class Params>
Method Bind(HRESULT (*method)(IVexlor&, const FrameArguments&, const Params&), const Params& params) {
    return [method, params](IVexlor& vexlor, const FrameArguments& frame) { return method(vexlor, frame, params); };
}

struct CallOptions {
    uint8_t bRGB = 1;
    bool onDevice = false;
    uint8_t bCopyToHost = 1;
    // The pixels the method writes to pDst: 0 for the frame's own count.
    std::size_t hostPixels = 0;
};

// One call and what came back.
struct CallResult {
    HRESULT code = E_FAIL;
    Pixels host;                  // pDst after the call; it starts as Untouched
    uint32_t* handedOut = nullptr;  // what was stored through ppDevDst
    Pixels handedOutFrame;        // the frame at that address (width x height pixels)
    bool handedBackInput = false;  // it is the caller's own device frame
    Pixels deviceInput;           // the caller's device frame after the call (device input only)
};

// Calls `method` on `frame` (width x height pixels, or a padded frame of more), from the host or
// from a copy of it on the device with the capacity of a scratch buffer.
inline CallResult Call(IVexlor& vexlor, const Method& method, int width, int height, const Pixels& frame,
                       const CallOptions& options = {}) {
    CallResult run;
    run.host = Untouched(options.hostPixels != 0 ? options.hostPixels : frame.size());
    std::unique_ptr<DeviceFrame> device;
    if (options.onDevice) device = std::make_unique<DeviceFrame>(frame);
    uint32_t* const pDevSrc = options.onDevice ? device->get() : nullptr;
    const FrameArguments arguments{width,        height,  options.onDevice ? nullptr : frame.data(),
                                   run.host.data(), options.bRGB, pDevSrc, &run.handedOut, options.bCopyToHost};
    run.code = method(vexlor, arguments);
    const std::size_t pixels = std::size_t(width) * height;
    run.handedBackInput = options.onDevice && run.handedOut == pDevSrc;
    if (run.handedOut != nullptr) run.handedOutFrame = Download(run.handedOut, pixels);
    if (options.onDevice) run.deviceInput = Download(pDevSrc, frame.size());
    return run;
}

// The host result of a call that must succeed.
inline Pixels Run(IVexlor& vexlor, const Method& method, int width, int height, const Pixels& frame,
                  const CallOptions& options = {}) {
    const CallResult run = Call(vexlor, method, width, height, frame, options);
    EXPECT_EQ(run.code, S_OK);
    return run.host;
}

}  // namespace vexlor::testing
