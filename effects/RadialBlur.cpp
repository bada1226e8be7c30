// Radial blur: every pixel becomes the mean of `degree` samples, sample k taken at the pixel's
// position scaled by the 16.16 factors of the caller's tables. Where the samples lie (the zoom
// centre, the strength) is the caller's business; the bytes are treated as three independent
// channels, so RGB and YUV frames are blurred alike.
#include "effects/Effects.h"
#include "frame/Device.h"
#include "frame/Pipeline.h"

namespace vexlor::effects {
namespace {

VEXLOR_TEXTURE(uchar4, texRef_Src);
VEXLOR_TEXTURE(int, texRef_ScaleTableX);
VEXLOR_TEXTURE(int, texRef_ScaleTableY);
VEXLOR_TEXTURE(int, texRef_OffsetTableY);

// Pixel launch, one thread per pixel; launched only with degree >= 1 and reciprocal 65536 / degree.
__global__ void d_testing_filter_global(uint32_t* Dest, int height, int width, int degree, int reciprocal) {
    const uint32_t i = FlatPixelIndex(width, height);
    const int row = GuardedDivide(static_cast<int>(i), width);
    const int col = GuardedRemainder(static_cast<int>(i), width);
    int sum0 = 0, sum1 = 0, sum2 = 0;
    for (int k = 0; k < degree; ++k) {
        // The column is offset by the sample number, the row by the table. Samples are not clamped
        // to the row: one past either end lands in the neighbouring row.
        const int sx = (tex1Dfetch(texRef_ScaleTableX, k) * (col + k)) >> 16;
        const int sy = (tex1Dfetch(texRef_ScaleTableY, k) * (row + tex1Dfetch(texRef_OffsetTableY, k))) >> 16;
        const uchar4 sample = tex1Dfetch(texRef_Src, sx + width * sy);
        sum0 += sample.x, sum1 += sample.y, sum2 += sample.z;
    }
    Dest[i] = Pack((reciprocal * sum0) >> 16, (reciprocal * sum1) >> 16, (reciprocal * sum2) >> 16);
}

}  // namespace

bool RadialBlur(Scratch& scratch, const uint32_t* pSrc, uint32_t* pDst, int32_t nHeight, int32_t nWidth,
                int32_t degree, const int32_t* pScaleTableX, const int32_t* pScaleTableY,
                const int32_t* pOffsetTableY, int32_t nTableLength, uint32_t* pDevSrc, uint32_t** ppDevDst,
                uint8_t bCopyToHost) {
    if (pScaleTableX == nullptr || pScaleTableY == nullptr || pOffsetTableY == nullptr || nTableLength < 0)
        return false;
    // The tables' bytes are 32-bit sizes on the device, whatever the frame's size.
    if (int64_t{nTableLength} * sizeof(int32_t) > INT32_MAX) return false;
    const int64_t pixels = frame::PixelCount(nWidth, nHeight);
    uint32_t* const working = StageFrame(pSrc, pDevSrc, pixels, scratch.buffer1);

    {
        const std::size_t tableBytes = std::size_t(nTableLength) * sizeof(int32_t);
        device::DeviceBuffer scaleX, scaleY, offsetY;
        if (!scaleX.Allocate(tableBytes) || !scaleY.Allocate(tableBytes) || !offsetY.Allocate(tableBytes))
            return false;
        device::Memcpy(scaleX.data(), pScaleTableX, tableBytes, device::kHostToDevice);
        device::Memcpy(scaleY.data(), pScaleTableY, tableBytes, device::kHostToDevice);
        device::Memcpy(offsetY.data(), pOffsetTableY, tableBytes, device::kHostToDevice);

        const device::TextureBinding bindSrc(texRef_Src, working, pixels * 4);
        const device::TextureBinding bindScaleX(texRef_ScaleTableX, scaleX.data(), tableBytes);
        const device::TextureBinding bindScaleY(texRef_ScaleTableY, scaleY.data(), tableBytes);
        const device::TextureBinding bindOffsetY(texRef_OffsetTableY, offsetY.data(), tableBytes);
        if (degree < 1) {
            device::Memcpy(scratch.buffer3, working, pixels * 4, device::kDeviceToDevice);
        } else {
            device::Launch<d_testing_filter_global>(frame::PixelLaunch(pixels), scratch.buffer3, nHeight, nWidth,
                                                    degree, 65536 / degree);
        }
    }  // the tables go and the textures are unbound before the result is handed out

    HandOff(scratch.buffer3, pixels, ppDevDst, pDst, bCopyToHost);
    return true;
}

}  // namespace vexlor::effects
