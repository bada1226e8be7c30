// Kaleidoscope: about the centre of the output the plane is cut into 2 segmentNum wedges of equal
// angle. Every wedge shows the same wedge of the input, taken about a source point and read between
// pixels, and every second one shows it mirrored, so that neighbouring wedges meet seamlessly. The
// input is addressed with wrap-around, so the source wedge may reach past any edge. Bytes 0..2 are
// three channels of any meaning: RGB and YUV frames differ only in the black the output starts as.
#include "effects/Kaleidoscope.h"

#include <algorithm>
#include <cmath>

#include "effects/Effects.h"
#include "frame/Bilinear.h"
#include "frame/Device.h"
#include "frame/Maths.h"
#include "frame/Pipeline.h"

namespace vexlor::effects {
namespace {

constexpr uint32_t kYuvBlack = 0x00108080;  // V 128, U 128, Y 16

VEXLOR_TEXTURE(uchar4, texRef_Src);

// The 16.16 position moved by whole frame sides into 0 .. side16 - 1; most already lie there.
__device__ __forceinline__ int Wrap(int position, int side16) {
    if (position >= 0 && position < side16) return position;
    const int remainder = GuardedRemainder(position, side16);
    return remainder < 0 ? remainder + side16 : remainder;
}

// Positions that are not numbers (non-finite angles) convert to 0. A segmentNum below 1 makes one
// mirror pair, as 1 does.
__global__ void d_testing_filter_global_kaleidoscope(int width, int height, uint32_t* Dest, int nGridWidth,
                                                     float angle2, int segmentNum, int xOffset, int yOffset) {
    const int i = ResamplePixelIndex(nGridWidth);
    const int row = GuardedDivide(i, width), col = i - row * width;
    const int dx = col - width / 2, dy = row - height / 2;
    float x = static_cast<float>(xOffset), y = static_cast<float>(yOffset);  // the centre shows the source point
    if (dx != 0 || dy != 0) {
        const float a = ReduceAngle(maths::Atan2(static_cast<float>(dy), static_cast<float>(dx)) - angle2);
        const float wedge = kKaleidoscopePi / static_cast<float>(segmentNum < 1 ? 1 : segmentNum);
        const float q = ceilf(a / wedge) - 1.0f;
        const bool mirrored = TruncateToInt(q) % 2 == 1;
        const float folded = mirrored ? wedge * (q + 1.0f) - a : a - wedge * q;
        const float r = sqrtf(static_cast<float>(dx * dx + dy * dy));
        const maths::SinAndCos direction = maths::SinCos(folded);
        x += r * direction.cos;
        y += r * direction.sin;
    }
    const int sx = Wrap(TruncateToInt(x * 65536.0f), width * 65536);
    const int sy = Wrap(TruncateToInt(y * 65536.0f), height * 65536);
    Dest[i] = BilinearSample(texRef_Src, width, height, sx, sy);
}

// The first `pixels` pixels of device memory set to `value`: one copied from the host, then the
// filled run doubled by copies on the device.
void FillPixels(uint32_t* buffer, uint32_t value, int64_t pixels) {
    if (pixels == 0) return;
    device::Memcpy(buffer, &value, 4, device::kHostToDevice);
    for (int64_t filled = 1; filled < pixels; filled *= 2)
        device::Memcpy(buffer + filled, buffer, std::min(filled, pixels - filled) * 4, device::kDeviceToDevice);
}

}  // namespace

bool Kaleidoscope(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                  float angle2, int32_t segmentNum, int32_t xOffset, int32_t yOffset, uint8_t bRGB, uint32_t* pDevSrc,
                  uint32_t** ppDevDst, uint8_t bCopyToHost) {
    device::ThreadSynchronize();
    const int64_t pixels = frame::PixelCount(nWidth, nHeight);
    const uint32_t* input = StageFrame(pSrc, pDevSrc, pixels, scratch.buffer1);
    // The kernel writes every pixel; the black is what the output holds when it cannot run.
    if (bRGB == 1) {
        device::Memset(scratch.buffer3, 0, pixels * 4);
    } else {
        FillPixels(scratch.buffer3, kYuvBlack, pixels);
    }
    const int blocks = frame::ResampleGridWidth(pixels);
    {
        const device::TextureBinding bindSrc(texRef_Src, input, pixels * 4);
        device::Launch<d_testing_filter_global_kaleidoscope>(frame::ResampleLaunch(blocks), nWidth, nHeight,
                                                             scratch.buffer3, blocks, angle2, segmentNum, xOffset,
                                                             yOffset);
        device::ThreadSynchronize();
    }
    HandOff(scratch.buffer3, pixels, ppDevDst, pDst, bCopyToHost);
    device::ThreadSynchronize();
    return true;
}

}  // namespace vexlor::effects
