#include "interface/CallFrame.h"

#include <cstdint>

namespace vexlor {

bool CallFrame::Accepts(const FrameCall& call) {
    if (call.nWidth < 0 || call.nHeight < 0) return false;
    // The device code sizes buffers in signed 32-bit bytes.
    if (call.scratchBytes < 0 || call.scratchBytes > INT32_MAX) return false;
    if (call.pSrc == nullptr && call.pDevSrc == nullptr) return false;
    if (call.pDst == nullptr && (call.alwaysWritesHost || call.bCopyToHost == 1)) return false;
    return true;
}

bool CallFrame::Accepts(const MethodFrame& method) {
    const FrameArguments& frame = method.frame;
    return Accepts(FrameCall{frame.nWidth, frame.nHeight, frame.pSrc, frame.pDst, frame.pDevSrc, frame.ppDevDst,
                             frame.bCopyToHost, method.scratchBytes, method.alwaysWritesHost});
}

void CallFrame::Keep(device::DeviceBuffer* owner, const uint32_t* callersFrame, const uint32_t* result) {
    device::DeviceBuffer previous = std::move(kept_);
    if (owner != nullptr) {
        kept_ = std::move(*owner);
    } else if (result != nullptr && result == callersFrame && previous.data() == callersFrame) {
        kept_ = std::move(previous);
    }
    for (device::DeviceBuffer& buffer : scratch_) buffer.Release();
}

void CallFrame::ReportDeviceError() {
    if (const device::Error error = device::GetLastError(); error != device::kSuccess)
        platform::DebuggerOutput(device::GetErrorString(error));
}

bool CallFrame::AllocateScratch(int64_t bytes) {
    for (device::DeviceBuffer& buffer : scratch_) {
        if (!buffer.Allocate(static_cast<std::size_t>(bytes))) {
            for (device::DeviceBuffer& allocated : scratch_) allocated.Release();
            return false;
        }
    }
    return true;
}

void CallFrame::Finish(Scratch* scratch, const uint32_t* result) {
    device::DeviceBuffer previous = std::move(kept_);
    auto keepIfResult = [&](device::DeviceBuffer& buffer) {
        if (result != nullptr && buffer.data() == result) kept_ = std::move(buffer);
    };
    keepIfResult(previous);
    for (device::DeviceBuffer& buffer : scratch_) keepIfResult(buffer);
    if (scratch != nullptr) keepIfResult(scratch->handedOut);
    for (device::DeviceBuffer& buffer : scratch_) buffer.Release();
    // `previous`, and a buffer of the pipeline's own that was not handed out, go with the scope.
}

}  // namespace vexlor
