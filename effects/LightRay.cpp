// Light rays from a centre point: each pixel is screen-blended with the mean of `degree` samples
// taken on the line through the pixel and the centre, at the scale factors of the caller's two
// ray tables. The effect works in RGB; a YUV frame is converted on the way in and out.
#include "effects/Effects.h"
#include "frame/ColorConversion.h"
#include "frame/Device.h"
#include "frame/Pipeline.h"

namespace vexlor::effects {
namespace {

constexpr int kRayTableEntries = 64;

VEXLOR_TEXTURE(uchar4, texRef_Src);
VEXLOR_TEXTURE(uchar4, texRef_Dest);
VEXLOR_TEXTURE(int, texRef_Table);  // entries 0..63 scale the column offset, 64..127 the row offset
VEXLOR_TEXTURE(uchar4, texRef_YUV);

VEXLOR_COLOR_CONVERSION_KERNELS(LightRay, texRef_YUV, texRef_Dest)

// Linear launch, one thread per pixel; launched only with degree >= 1.
__global__ void d_global_LightRay_Kernel(int width, uint32_t* dst, int degree, int intX, int intY) {
    const int i = GridThreadX();
    const int row = GuardedDivide(i, width);
    const int col = i - row * width;
    const int dx = col - intX, dy = row - intY;
    uint32_t sum0 = 0, sum1 = 0, sum2 = 0;
    for (int k = 0; k < degree; ++k) {
        // Samples are not clamped to the row: one past either side lands in the next row.
        const int sx = intX + ((dx * tex1Dfetch(texRef_Table, k)) >> 16);
        const int sy = intY + ((dy * tex1Dfetch(texRef_Table, k + kRayTableEntries)) >> 16);
        const uchar4 sample = tex1Dfetch(texRef_Src, sx + width * sy);
        sum0 += sample.x, sum1 += sample.y, sum2 += sample.z;
    }
    const uchar4 pixel = tex1Dfetch(texRef_Src, i);
    const uint32_t reciprocal = static_cast<uint32_t>(GuardedDivide(65536, degree));
    auto screen = [reciprocal](uint32_t own, uint32_t sum) {
        const uint32_t mean = ((reciprocal * sum) >> 16) & 0xFF;
        return 255 - (((255 - own) * (255 - mean)) >> 8);
    };
    dst[i] = Pack(screen(pixel.x, sum0), screen(pixel.y, sum1), screen(pixel.z, sum2));
}

}  // namespace

bool LightRay(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t degree,
              float fCenterX, float fCenterY, const int32_t* pRayTableX, const int32_t* pRayTableY, uint8_t bRGB,
              uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    if (pRayTableX == nullptr || pRayTableY == nullptr) return false;
    const int64_t pixels = frame::PixelCount(nWidth, nHeight);
    const LaunchShape launch = frame::LinearLaunch(pixels);
    const std::size_t launchBytes = std::size_t{launch.grid.x} * kBlockThreads * 4;
    const int32_t intX = TruncateToInt(double{fCenterX} * nWidth);
    const int32_t intY = TruncateToInt(double{fCenterY} * nHeight);
    device::ThreadSynchronize();

    device::DeviceBuffer table;
    if (!table.Allocate(2 * kRayTableEntries * sizeof(int32_t))) return false;
    device::Memcpy(table.as<int32_t>(), pRayTableX, kRayTableEntries * sizeof(int32_t), device::kHostToDevice);
    device::Memcpy(table.as<int32_t>() + kRayTableEntries, pRayTableY, kRayTableEntries * sizeof(int32_t),
                   device::kHostToDevice);
    const device::TextureBinding bindTable(texRef_Table, table.data(), 2 * kRayTableEntries * sizeof(int32_t));

    // Samples past the last pixel read the rest of the last block: zero for an RGB host frame, which
    // the staging clears past its end.
    const RgbStaging staged(texRef_YUV, scratch, pSrc, pDevSrc, pixels, bRGB);
    const device::TextureBinding bindSrc(texRef_Src, staged.working, launchBytes);
    const device::TextureBinding bindDest(texRef_Dest, scratch.buffer3, launchBytes);
    if (!staged.rgb) device::Launch<d_global_LightRay_YUVtoRGB>(launch, nWidth, nHeight, staged.working);

    if (degree < 1) {
        // The rest of the last block too, which the conversion back to YUV reads.
        device::Memcpy(scratch.buffer3, staged.working, launchBytes, device::kDeviceToDevice);
    } else {
        device::ThreadSynchronize();
        device::Launch<d_global_LightRay_Kernel>(launch, nWidth, scratch.buffer3, degree, intX, intY);
        device::ThreadSynchronize();
    }

    if (!staged.rgb) device::Launch<d_global_LightRay_RGBtoYUV>(launch, nWidth, nHeight, scratch.buffer1);
    HandOff(staged.rgb ? scratch.buffer3 : scratch.buffer1, pixels, ppDevDst, pDst, bCopyToHost);
    device::ThreadSynchronize();
    return true;
}

}  // namespace vexlor::effects
