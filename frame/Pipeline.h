// What every effect pipeline shares: the buffers the call frame gives it, staging the input
// frame, and handing the result back.
#pragma once

#include <cstdint>

#include "frame/Device.h"
#include "frame/Frame.h"

namespace vexlor {

// The three scratch buffers of a call, each P pixels of the call's frame (slot 0: the padded
// frame). A pipeline that hands out a buffer of its own moves it into `handedOut`; the call frame
// then keeps it alive as it would a scratch buffer.
struct Scratch {
    uint32_t* buffer1;
    uint32_t* buffer2;
    uint32_t* buffer3;
    device::DeviceBuffer handedOut;
};

// The caller's device frame, or else the host frame copied into `buffer`, which holds `capacity`
// pixels. The pixels past the frame are cleared once, so that threads past the last pixel, which
// read them, compute the same on every call whatever the buffer held before.
inline uint32_t* StageFrame(const uint32_t* pSrc, uint32_t* pDevSrc, int64_t pixels, uint32_t* buffer,
                            int64_t capacity) {
    if (pDevSrc != nullptr) return pDevSrc;
    device::Memcpy(buffer, pSrc, pixels * 4, device::kHostToDevice);
    device::Memset(buffer + pixels, 0, (capacity - pixels) * 4);
    return buffer;
}

// The same into a scratch buffer of P pixels.
inline uint32_t* StageFrame(const uint32_t* pSrc, uint32_t* pDevSrc, int64_t pixels, uint32_t* buffer) {
    return StageFrame(pSrc, pDevSrc, pixels, buffer, frame::PaddedPixelCount(pixels));
}

// Input staging of an effect that works in RGB. An RGB frame is read where it lies: the caller's
// device frame, or the host frame copied into scratch buffer 1. A YUV frame (the caller's device
// frame, or the host frame copied into scratch buffer 2) is bound to the module's YUV texture, and
// `working` is scratch buffer 1, into which the pipeline converts it.
class RgbStaging {
public:
    RgbStaging(TextureReference<uchar4>& yuvTexture, const Scratch& scratch, const uint32_t* pSrc,
               uint32_t* pDevSrc, int64_t pixels, uint8_t bRGB)
        : rgb(bRGB == 1),
          input(StageFrame(pSrc, pDevSrc, pixels, rgb ? scratch.buffer1 : scratch.buffer2)),
          working(rgb ? input : scratch.buffer1),
          yuv_(yuvTexture, rgb ? nullptr : input, rgb ? 0 : pixels * 4) {}

    const bool rgb;
    uint32_t* const input;
    uint32_t* const working;

private:
    device::TextureBinding<uchar4> yuv_;
};

// Stores the result's device address through ppDevDst and copies it to pDst when bCopyToHost is 1.
inline void HandOff(uint32_t* result, int64_t pixels, uint32_t** ppDevDst, uint32_t* pDst, uint8_t bCopyToHost) {
    *ppDevDst = result;
    if (bCopyToHost == 1) device::Memcpy(pDst, result, pixels * 4, device::kDeviceToHost);
}

}  // namespace vexlor
