/*
 * Checks a call's frame, allocates and frees its three scratch buffers, and decides which device
 * buffer outlives the call.
 */
#include "interface/CallFrame.h"

#include <cstdint>

namespace vexlor {

// Runs before AllocateScratch, which therefore gets a size from 0 to INT32_MAX.
bool CallFrame::Accepts(const MethodFrame& method) {
    const FrameArguments& frame = method.frame;
    if (frame.nWidth < 0 || frame.nHeight < 0) return false;
    // The device code sizes buffers in signed 32-bit bytes.
    if (method.scratchBytes < 0 || method.scratchBytes > INT32_MAX) return false;
    if (method.tableBytes < 0 || method.tableBytes > INT32_MAX) return false;
    if (frame.pSrc == nullptr && frame.pDevSrc == nullptr) return false;
    if (frame.pDst == nullptr && (method.alwaysWritesHost || frame.bCopyToHost == 1)) return false;
    return true;
}

void CallFrame::Keep(device::DeviceBuffer* owner, const uint32_t* callersFrame, const uint32_t* result) {
    // Emptied first: what kept_ held is freed on return unless it is moved back below.
    device::DeviceBuffer previous = std::move(kept_);
    if (owner != nullptr) {
        kept_ = std::move(*owner);
    } else if (result != nullptr && result == callersFrame && previous.data() == callersFrame) {
        kept_ = std::move(previous);
    }
    // Comes after the move, so an owner that is one of these buffers has already passed its memory
    // on.
    for (device::DeviceBuffer& buffer : scratch_) buffer.Release();
}

void CallFrame::ReportDeviceError() {
    if (const device::Error error = device::GetLastError(); error != device::kSuccess)
        platform::DebuggerOutput(device::GetErrorString(error));
}

bool CallFrame::AllocateScratch(int64_t bytes) {
    for (device::DeviceBuffer& buffer : scratch_) {
        if (!buffer.Allocate(static_cast<std::size_t>(bytes))) {
            // All or nothing: if the third allocation fails, the first two are given back.
            for (device::DeviceBuffer& allocated : scratch_) allocated.Release();
            return false;
        }
    }
    return true;
}

}  // namespace vexlor
