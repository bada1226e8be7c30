// One effect call, as every effect sees it: the frame staged on the device, the call's frame
// buffers, and the hand-off of the result.
//
// The call frame (interface/CallFrame.h) has taken the process-wide lock, checked the frame and
// allocated three frame buffers of P pixels. Before the effect runs, the call stages the input: a
// caller's device frame is used where it lies, a host frame is copied into a buffer of the call
// and the rest of the buffer cleared, so that kernel threads past the last pixel never read
// memory that nothing wrote. An effect that works in RGB gets a YUV frame converted.
//
// Where kernels reach host memory (the CPU backend), a host frame is read where it lies whenever
// that reads the bytes a copy would hold: by the conversion of a YUV frame, which reads the frame's
// own pixels only, and by an effect that only reads its input when the buffer would hold nothing
// after the frame (a padded frame). A result that goes to the host alone may likewise be written
// there directly (ResultFor).
//
// The effect launches its kernels in order (a launch sees the results of the launches before it)
// and names its result with Finish. After it, the call converts an RGB effect's result back to
// YUV, waits for the device, and fails if any device operation of the call failed: then nothing
// is handed out and nothing is copied to the host. The effect itself never waits and never tests a
// launch.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

#include "call/FrameArguments.h"
#include "call/PositionCache.h"
#include "language/Frame.h"
#include "language/Texture.h"
#include "runtime/Device.h"

namespace vexlor {

// A frame of the call on the device, P pixels: the caller's own device frame, or a buffer that the
// call owns. Kernels take it as a pixel pointer.
class FrameBuffer {
public:
    FrameBuffer() = default;
    operator uint32_t*() const { return pixels_; }
    bool empty() const { return pixels_ == nullptr; }

private:
    friend class EffectCall;
    FrameBuffer(uint32_t* pixels, device::DeviceBuffer* owner) : pixels_(pixels), owner_(owner) {}
    uint32_t* pixels_ = nullptr;
    device::DeviceBuffer* owner_ = nullptr;  // null: the caller's frame
};

class EffectCall {
public:
    // The input frame holds `inputPixels` (N, or more for a padded frame), the buffers
    // `bufferPixels` each; `inputOnlyRead`: the effect never writes its input frame.
    EffectCall(const FrameArguments& frame, ColorModel model, int64_t inputPixels, int64_t bufferPixels,
               bool inputOnlyRead, device::DeviceBuffer (&buffers)[3], PositionCache* positions = nullptr);
    EffectCall(const EffectCall&) = delete;
    EffectCall& operator=(const EffectCall&) = delete;

    int32_t width() const { return frame_.nWidth; }
    int32_t height() const { return frame_.nHeight; }
    int64_t pixels() const { return pixels_; }
    // The caller's frame is an RGB frame (bRGB is 1).
    bool rgb() const { return frame_.bRGB == 1; }
    const FrameArguments& arguments() const { return frame_; }

    // The launch shapes over the call's frame.
    LaunchShape LinearLaunch() const { return frame::LinearLaunch(pixels_); }
    LaunchShape PixelLaunch() const { return frame::PixelLaunch(pixels_); }
    LaunchShape RowLaunch() const { return frame::RowLaunch(frame_.nHeight); }
    LaunchShape ColumnLaunch() const { return frame::ColumnLaunch(frame_.nWidth); }

    // The frame the effect works on. A caller's device frame is the frame itself, which an effect
    // may process in place; otherwise a buffer of the call. An effect that works in RGB always gets
    // an RGB frame: a YUV frame is converted into a buffer of the call, and the caller's YUV device
    // frame is only read.
    FrameBuffer Input() const { return input_; }
    // A frame buffer of the call that the effect uses as it likes.
    FrameBuffer Spare() const { return spare_; }
    // One more frame buffer of the call; empty when the device is out of memory.
    FrameBuffer NewFrame();

    // The call's frame (N pixels, or N bytes of a gray plane) as a texture.
    Texture<uchar4> Pixels(const uint32_t* frame) const { return View<uchar4>(frame, pixels_); }
    Texture<unsigned char> Plane(const uint8_t* plane) const { return View<unsigned char>(plane, pixels_); }

    // The resampling positions that the effect object keeps between calls; null for none.
    PositionCache* positions() const { return positions_; }

    // The effect's result, which the call hands out. Returns true, for the effect to return.
    bool Finish(const FrameBuffer& result) {
        result_ = result;
        return true;
    }
    // Copies device memory to the host, for the methods that always write their host outputs;
    // nothing is copied once a device operation of the call has failed, nor where `device` is
    // `host` itself (ResultFor).
    void CopyToHost(void* host, const void* device, std::size_t bytes);
    // Where the last launch of an effect writes a result that goes to host memory `host` and
    // nowhere else: `host` itself where kernels reach host memory, the spare buffer otherwise, and
    // also once a device operation of the call has failed, so that a failed call writes nothing to
    // the host (a launch on the CPU backend fails before any of its threads runs). Taken just
    // before that launch.
    uint32_t* ResultFor(uint32_t* host) const;

    // For the call frame: staging before the effect, and completion after it. Complete converts
    // and hands the result off; both report whether every device operation so far succeeded.
    bool Stage();
    bool Complete();
    // The result that Complete handed out (empty if none), and the buffer that holds it, which the
    // call frame keeps until the next call; null for the caller's own frame.
    FrameBuffer result() const { return result_; }
    device::DeviceBuffer* resultOwner() const { return result_.owner_; }

private:
    FrameBuffer Owned(device::DeviceBuffer& buffer) { return {buffer.as<uint32_t>(), &buffer}; }

    const FrameArguments frame_;
    const ColorModel model_;
    const int64_t pixels_;
    const int64_t inputPixels_, bufferPixels_;
    const bool inputOnlyRead_;
    // The working frame: an RGB host frame copied in, or a YUV frame converted in.
    device::DeviceBuffer& working_;
    // A YUV host frame copied in, and the YUV result converted back.
    device::DeviceBuffer& yuv_;
    std::deque<device::DeviceBuffer> more_;
    PositionCache* const positions_;
    FrameBuffer input_, spare_, result_;
};

}  // namespace vexlor
