#include "call/EffectCall.h"

#include "kernels/ColorConversion.h"

namespace vexlor {

EffectCall::EffectCall(const FrameArguments& frame, ColorModel model, int64_t inputPixels, int64_t bufferPixels,
                       bool inputOnlyRead, device::DeviceBuffer (&buffers)[3], PositionCache* positions)
    : frame_(frame),
      model_(model),
      pixels_(frame::PixelCount(frame.nWidth, frame.nHeight)),
      inputPixels_(inputPixels),
      bufferPixels_(bufferPixels),
      inputOnlyRead_(inputOnlyRead),
      working_(buffers[0]),
      yuv_(buffers[1]),
      positions_(positions),
      spare_(Owned(buffers[2])) {}

bool EffectCall::Stage() {
    const bool convert = model_ == ColorModel::kRgb && !rgb();
    FrameBuffer given{frame_.pDevSrc, nullptr};
    // The conversion reads the frame's N pixels through a view of N, and zero past them, from a
    // copy or from the frame itself alike. An effect that only reads its input reads the copy's
    // bytes where the copy fills the buffer.
    const bool readInPlace =
        device::kKernelsReachHostMemory && (convert || (inputOnlyRead_ && inputPixels_ == bufferPixels_));
    if (frame_.pDevSrc == nullptr && readInPlace) {
        // Nothing writes the frame: the conversion and such an effect only read it.
        given = {const_cast<uint32_t*>(frame_.pSrc), nullptr};
    } else if (frame_.pDevSrc == nullptr) {
        // A host frame is copied in, and the padding after it cleared.
        given = Owned(convert ? yuv_ : working_);
        device::Memcpy(given, frame_.pSrc, inputPixels_ * 4, device::kHostToDevice);
        device::Memset(given + inputPixels_, 0, (bufferPixels_ - inputPixels_) * 4);
    }
    input_ = given;
    if (convert) {
        input_ = Owned(working_);
        device::Launch<ConvertFrame<Conversion::kYuvToRgb>>(PixelLaunch(), Pixels(given), input_);
    }
    return device::PeekLastError() == device::kSuccess;
}

FrameBuffer EffectCall::NewFrame() {
    device::DeviceBuffer& buffer = more_.emplace_back();
    if (!buffer.Allocate(frame::PaddedPixelCount(pixels_) * 4)) return {};
    return Owned(buffer);
}

// A copy to the host waits for the work before it, and fails without copying after a fault.
void EffectCall::CopyToHost(void* host, const void* device, std::size_t bytes) {
    if (device::PeekLastError() == device::kSuccess && device != host)
        device::Memcpy(host, device, bytes, device::kDeviceToHost);
}

uint32_t* EffectCall::ResultFor(uint32_t* host) const {
    return device::kKernelsReachHostMemory && device::PeekLastError() == device::kSuccess ? host : spare_;
}

bool EffectCall::Complete() {
    if (!result_.empty() && model_ == ColorModel::kRgb && !rgb()) {
        const FrameBuffer rgbResult = result_;
        result_ = Owned(yuv_);
        device::Launch<ConvertFrame<Conversion::kRgbToYuv>>(PixelLaunch(), Pixels(rgbResult), result_);
    }
    // One wait for the call's work: the copy of the result to the host, or a synchronisation.
    if (!result_.empty() && frame_.bCopyToHost == 1 && device::PeekLastError() == device::kSuccess) {
        device::Memcpy(frame_.pDst, result_, pixels_ * 4, device::kDeviceToHost);
    } else {
        device::ThreadSynchronize();
    }
    if (device::PeekLastError() == device::kSuccess) return true;
    result_ = {};
    return false;
}

}  // namespace vexlor
