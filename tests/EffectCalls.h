// The one way the tests call a method: the method with its effect parameters bound (Bind), called
// on a frame from the host or from the device with the flags a test chooses (Call), and what came
// back (CallResult, or the host output alone: HostResult).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "effects/Params.h"
#include "interface/Methods.h"

namespace vexlor::testing {

// A method with its own parameters bound; it is given the frame arguments.
using BoundCall = std::function<HRESULT(IVexlor& vexlor, const FrameArguments& frame)>;

template <class Params>
BoundCall Bind(HRESULT (*method)(IVexlor&, const FrameArguments&, const Params&), const Params& params) {
    return [method, params](IVexlor& vexlor, const FrameArguments& frame) { return method(vexlor, frame, params); };
}

// The region of dreamy and moonlight that is the whole frame, of the given shape.
inline Region WholeFrame(int width, int height, int shape = 0, float gradient = 0, uint8_t inverse = 0) {
    return {0, height, width, 0, shape, gradient, inverse};
}

struct CallOptions {
    uint8_t bRGB = 1;
    bool onDevice = false;
    uint8_t bCopyToHost = 1;
    // The pixels the method writes to pDst: 0 for the frame's own count.
    std::size_t hostPixels = 0;
    // The k-th device allocation of the method call fails (0: none). It is armed once the caller's
    // device frame is made, so that k counts the method's allocations alone.
    int failAllocation = 0;
    // Not 0: the device frame's pixels past its end hold noise of this seed, not zeros.
    uint32_t paddingSeed = 0;
};

// One call and what came back.
struct CallResult {
    HRESULT code = E_FAIL;
    Pixels host;                    // pDst after the call; it starts as Untouched
    uint32_t* handedOut = nullptr;  // what was stored through ppDevDst, or null
    bool stored = false;            // anything, null included, was stored through ppDevDst
    Pixels handedOutFrame;          // the frame at that address (width x height pixels)
    bool handedBackInput = false;   // it is the caller's own device frame
    Pixels deviceInput;             // the caller's device frame after the call (device input only)
};

// Calls `method` on `frame` (width x height pixels, or a padded frame of more), from the host or
// from a copy of it on the device with the capacity of a scratch buffer.
inline CallResult Call(IVexlor& vexlor, const BoundCall& method, int width, int height, const Pixels& frame,
                       const CallOptions& options = {}) {
    CallResult run;
    run.host = Untouched(options.hostPixels != 0 ? options.hostPixels : frame.size());
    std::unique_ptr<DeviceFrame> device;
    if (options.onDevice) device = std::make_unique<DeviceFrame>(frame, options.paddingSeed);
    uint32_t* const pDevSrc = options.onDevice ? device->get() : nullptr;
    // A pointer no call hands out, to tell whether anything was stored.
    uint32_t* const notStored = reinterpret_cast<uint32_t*>(uintptr_t{0x1234});
    uint32_t* handedOut = notStored;
    const FrameArguments arguments{width,        height,  options.onDevice ? nullptr : frame.data(),
                                   run.host.data(), options.bRGB, pDevSrc, &handedOut, options.bCopyToHost};
    if (options.failAllocation != 0) device::testing::FailAllocation(options.failAllocation);
    run.code = method(vexlor, arguments);
    if (options.failAllocation != 0) device::testing::FailAllocation(0);
    run.stored = handedOut != notStored;
    run.handedOut = run.stored ? handedOut : nullptr;
    const std::size_t pixels = std::size_t(width) * height;
    run.handedBackInput = options.onDevice && run.handedOut == pDevSrc;
    if (run.handedOut != nullptr) run.handedOutFrame = Download(run.handedOut, pixels);
    if (options.onDevice) run.deviceInput = Download(pDevSrc, frame.size());
    return run;
}

// The host result of a call that must succeed.
inline Pixels HostResult(IVexlor& vexlor, const BoundCall& method, int width, int height, const Pixels& frame,
                  const CallOptions& options = {}) {
    const CallResult run = Call(vexlor, method, width, height, frame, options);
    EXPECT_EQ(run.code, S_OK);
    return run.host;
}

// The four ways a frame comes in, the other options as given: an RGB (bRGB 1) or a YUV (bRGB 0)
// frame, from the host or from the device.
inline std::vector<CallOptions> EveryPath(const CallOptions& options = {}) {
    std::vector<CallOptions> paths;
    for (const uint8_t bRGB : {1, 0}) {
        for (const bool onDevice : {false, true}) {
            CallOptions path = options;
            path.bRGB = bRGB, path.onDevice = onDevice;
            paths.push_back(path);
        }
    }
    return paths;
}

inline std::string Describe(const CallOptions& path) {
    return std::string(path.bRGB == 1 ? "RGB" : "YUV") + (path.onDevice ? " device frame" : " host frame");
}

// A call that must fail, on each of the four paths: it returns E_FAIL, writes nothing to the host,
// hands nothing out and leaves the caller's device frame as it was. `options` may arm a failing
// allocation.
inline void ExpectFailsWritingNothing(IVexlor& vexlor, const BoundCall& method, int width, int height,
                                      const Pixels& frame, const std::string& what, const CallOptions& options = {}) {
    for (const CallOptions& path : EveryPath(options)) {
        const CallResult run = Call(vexlor, method, width, height, frame, path);
        const std::string where = what + ", " + Describe(path);
        EXPECT_EQ(run.code, E_FAIL) << where;
        EXPECT_EQ(run.host, Untouched(run.host.size())) << where;
        EXPECT_EQ(run.handedOut, nullptr) << where;
        if (path.onDevice) {
            EXPECT_EQ(run.deviceInput, frame) << where;
        }
    }
}

}  // namespace vexlor::testing
