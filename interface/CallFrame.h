// The call frame that every effect method runs: under the process-wide lock it checks the frame,
// allocates the three frame buffers of the call, runs the effect in an effect call and maps its
// outcome to the result code. The buffer handed out through ppDevDst is kept until the next call on
// the object has finished. A failed device operation fails the call; its error text goes to the
// debugger output.
#pragma once

#include <cstdint>
#include <exception>
#include <utility>

#include "call/EffectCall.h"
#include "call/FrameArguments.h"
#include "runtime/Device.h"
#include "runtime/Platform.h"
#include "vexlor/Vexlor.h"

namespace vexlor {

// Scratch bytes S for the frames of every slot but 0: (N / 256 + 1) * 1024.
inline int64_t ScratchBytes(int32_t nWidth, int32_t nHeight) {
    return frame::PaddedPixelCount(frame::PixelCount(nWidth, nHeight)) * 4;
}

// Scratch bytes of a padded frame (slot 0): W' * H' * 4 with W' = ((nWidth + 2r) / 16 + 1) * 16
// and H' likewise; -1 for a negative radius. A padded frame past 32-bit sizes gives INT64_MAX, as
// its product could pass 64 bits (a side alone reaches 2^32 for a radius near 2^31, with any
// frame); the call frame rejects both.
inline int64_t PaddedScratchBytes(int32_t nWidth, int32_t nHeight, int32_t radius) {
    if (radius < 0) return -1;
    const int64_t width = frame::PaddedSide(nWidth, radius), height = frame::PaddedSide(nHeight, radius);
    if (width > INT32_MAX / 4 || height > INT32_MAX / 4 || width * height > INT32_MAX / 4) return INT64_MAX;
    return width * height * 4;
}

// A method's frame, and what the call frame needs to know of it besides.
struct MethodFrame {
    FrameArguments frame;
    int64_t scratchBytes;
    // The pixels of the input frame: N, or those of the padded frame of slot 0.
    int64_t inputPixels;
    // Slots 0, 12 and 13 write pDst on every call and hand nothing out.
    bool alwaysWritesHost = false;
    // The bytes of the largest table that the parameters or the frame's sides alone size; the
    // device sizes it in 32 bits, so a larger one, like a negative one, fails the call before
    // anything is read, on a frame with no pixels too.
    int64_t tableBytes = 0;
    // The effect never writes its input frame (it only reads a caller's device frame).
    bool inputOnlyRead = false;
};

class CallFrame {
public:
    CallFrame() = default;
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

    // Runs effect(EffectCall&, params): stages the input, runs the effect and hands its result off.
    template <class Params>
    HRESULT Run(const MethodFrame& method, const Params& params, bool (*effect)(EffectCall&, const Params&)) {
        try {
            const platform::ScopedLock lock(platform::EffectLock());
            return RunLocked(method, Params::kColorModel, [&](EffectCall& call) { return effect(call, params); });
        } catch (...) {
            return E_FAIL;  // the lock could not be taken
        }
    }

private:
    template <class Effect>
    HRESULT RunLocked(const MethodFrame& method, ColorModel model, Effect&& effect) {
        bool succeeded = false;
        uint32_t* result = nullptr;
        try {
            device::GetLastError();  // what an earlier call left is not this call's
            if (Accepts(method) && AllocateScratch(method.scratchBytes)) {
                EffectCall call(method.frame, model, method.inputPixels, method.scratchBytes / 4, method.inputOnlyRead,
                                scratch_, &positions_);
                succeeded = call.Stage() && effect(call) && call.Complete();
                result = call.result();
                Keep(succeeded ? call.resultOwner() : nullptr, method.frame.pDevSrc, result);
            } else {
                Keep(nullptr, nullptr, nullptr);
            }
        } catch (...) {
            // No exception leaves the library; what the call held is released as after a failure.
            succeeded = false;
            Keep(nullptr, nullptr, nullptr);
        }
        if (!succeeded) {
            positions_.Forget();  // they may be half written
            ReportDeviceError();
        }
        if (succeeded && method.frame.ppDevDst != nullptr && result != nullptr) *method.frame.ppDevDst = result;
        return succeeded ? S_OK : E_FAIL;
    }

    static bool Accepts(const MethodFrame& method);
    // Keeps the buffer that holds the result until the next call: `owner`, or the buffer kept from
    // the last call when the caller handed it back as its device frame and the result is that
    // frame. Releases the scratch buffers and everything else.
    void Keep(device::DeviceBuffer* owner, const uint32_t* callersFrame, const uint32_t* result);
    // Sends the text of a failed device operation to the debugger output.
    static void ReportDeviceError();
    bool AllocateScratch(int64_t bytes);

    device::DeviceBuffer scratch_[3];
    device::DeviceBuffer kept_;
    PositionCache positions_;
};

}  // namespace vexlor
