// The call frame that every effect method runs: under the process-wide lock it checks the frame,
// allocates the three scratch buffers, runs the pipeline and maps its outcome to the result code.
// The buffer handed out through ppDevDst is kept until the next call on the object has finished.
#pragma once

#include <cstdint>
#include <exception>
#include <utility>

#include "frame/Device.h"
#include "frame/Pipeline.h"
#include "frame/Platform.h"
#include "vexlor/Vexlor.h"

namespace vexlor {

// Scratch bytes S for the frames of every slot but 0: (N / 256 + 1) * 1024.
inline int64_t ScratchBytes(int32_t nWidth, int32_t nHeight) {
    return frame::PaddedPixelCount(frame::PixelCount(nWidth, nHeight)) * 4;
}

// Scratch bytes of a padded frame (slot 0): W' * H' * 4 with W' = ((nWidth + 2r) / 16 + 1) * 16
// and H' likewise; -1 for a negative radius, and for a padded frame past 32-bit sizes, whose
// product could pass 64 bits (a side alone reaches 2^32 for a radius near 2^31, with any frame).
inline int64_t PaddedScratchBytes(int32_t nWidth, int32_t nHeight, int32_t radius) {
    if (radius < 0) return -1;
    const int64_t width = frame::PaddedSide(nWidth, radius), height = frame::PaddedSide(nHeight, radius);
    if (width > INT32_MAX / 4 || height > INT32_MAX / 4 || width * height > INT32_MAX / 4) return -1;
    return width * height * 4;
}

// The frame parameters that the call frame checks.
struct FrameCall {
    int32_t nWidth, nHeight;
    const void* pSrc;
    const void* pDst;
    const uint32_t* pDevSrc;
    uint32_t** ppDevDst;
    uint8_t bCopyToHost;
    int64_t scratchBytes;
    // Slots 0, 12 and 13 write pDst on every call.
    bool alwaysWritesHost = false;
};

class CallFrame {
public:
    CallFrame() = default;
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

    // Runs pipeline(Scratch&, uint32_t** result) -> bool.
    template <class Pipeline>
    HRESULT Run(const FrameCall& call, Pipeline&& pipeline) {
        try {
            const platform::ScopedLock lock(platform::EffectLock());
            return RunLocked(call, pipeline);
        } catch (...) {
            return E_FAIL;  // the lock could not be taken
        }
    }

private:
    template <class Pipeline>
    HRESULT RunLocked(const FrameCall& call, Pipeline& pipeline) {
        uint32_t* result = nullptr;
        bool succeeded = false;
        try {
            if (Accepts(call) && AllocateScratch(call.scratchBytes)) {
                Scratch scratch{scratch_[0].as<uint32_t>(), scratch_[1].as<uint32_t>(), scratch_[2].as<uint32_t>(), {}};
                succeeded = pipeline(scratch, &result);
                Finish(&scratch, succeeded ? result : nullptr);
            } else {
                Finish(nullptr, nullptr);
            }
        } catch (...) {
            // No exception leaves the library; what the call held is released as after a failure.
            succeeded = false;
            Finish(nullptr, nullptr);
        }
        if (succeeded && call.ppDevDst != nullptr && result != nullptr) *call.ppDevDst = result;
        return succeeded ? S_OK : E_FAIL;
    }

    static bool Accepts(const FrameCall& call);
    bool AllocateScratch(int64_t bytes);
    // Keeps the buffer that holds `result`, if the library owns it, and releases the rest.
    void Finish(Scratch* scratch, const uint32_t* result);

    device::DeviceBuffer scratch_[3];
    device::DeviceBuffer kept_;
};

}  // namespace vexlor
