// Moonlight: each pixel is lightened toward the mean of a diagonal streak of pixels above and to
// its left, and its red scaled to 72 % of the other two, which tints the frame blue. The moonlight
// layer is mixed into the frame through a feathered box or ellipse. The effect works in RGB; a YUV
// frame is converted on the way in and out.
#include "effects/Effects.h"
#include "frame/ColorConversion.h"
#include "frame/Device.h"
#include "frame/Pipeline.h"
#include "frame/RegionBlend.h"

namespace vexlor::effects {
namespace {

VEXLOR_TEXTURE(uchar4, texRef_Src);   // the unprocessed RGB frame
VEXLOR_TEXTURE(uchar4, texRef_YUV);
VEXLOR_TEXTURE(uchar4, texRef_Dest);  // the moonlight layer
VEXLOR_TEXTURE(uchar4, texRef_Temp);  // the result

VEXLOR_COLOR_CONVERSION_KERNELS(MoonLight, texRef_YUV, texRef_Temp)

// The moonlight layer inside the region; outside it writes nothing. nReciprocal is 65536 / nDegree.
__global__ void d_global_MoonLight_Kernel(int width, int height, uint32_t* Dest, int nLeftBound, int nRightBound,
                                          int nTopBound, int nBottomBound, int nDegree, int nReciprocal) {
    const RegionPixel p = LocateInRegion(width, height, nLeftBound, nRightBound, nTopBound, nBottomBound);
    if (!p.inside) return;
    // The streak walks up and to the left, and stops at row 0 and at column 0 separately.
    int sum0 = 0, sum1 = 0, sum2 = 0;
    int at = p.index;
    for (int t = 0; t < nDegree; ++t) {
        if (p.row - t > 0) at -= width;
        if (p.col - t > 0) at -= 1;
        const uchar4 sample = tex1Dfetch(texRef_Src, at);
        sum0 += sample.x, sum1 += sample.y, sum2 += sample.z;
    }
    // Lightening only: a streak darker than the pixel leaves it as it is.
    auto lighten = [nReciprocal](int own, int sum) {
        const int mean = (nReciprocal * sum) >> 16;
        return own + 3 * (mean > own ? mean : own);
    };
    const uchar4 own = tex1Dfetch(texRef_Src, p.index);
    Dest[p.index] = Pack(lighten(own.x, sum0) >> 2, lighten(own.y, sum1) >> 2,
                         TruncateToUint(static_cast<float>(lighten(own.z, sum2)) * 0.18f));
}

VEXLOR_REGION_BLEND_KERNELS(MoonLight, texRef_Src, texRef_Dest)

}  // namespace

bool MoonLight(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t nDegree,
               int32_t nTopBound, int32_t nBottomBound, int32_t nRightBound, int32_t nLeftBound, uint8_t bRGB,
               int32_t nRegionShape, float fGradient, uint8_t bInverse, uint32_t* pDevSrc, uint32_t** ppDevDst,
               uint8_t bCopyToHost) {
    const LaunchShape launch = frame::PixelLaunch(frame::PixelCount(nWidth, nHeight));
    // Unused when nDegree <= 0: the streak is empty.
    const int32_t nReciprocal = GuardedDivide(65536, nDegree);
    return RunRegionEffect<d_global_MoonLight_YUVtoRGB, d_global_MoonLight_RGBtoYUV>(
        {texRef_Src, texRef_Dest, texRef_Temp, texRef_YUV}, scratch, nWidth, nHeight, pSrc, bRGB, pDevSrc, ppDevDst,
        pDst, bCopyToHost, [&](uint32_t* work) {
            device::Launch<d_global_MoonLight_Kernel>(launch, nWidth, nHeight, scratch.buffer3, 0, nWidth, 0,
                                                      nHeight, nDegree, nReciprocal);
            device::ThreadSynchronize();
            // With no region shape the moonlight layer is the result, unblended.
            if (!MoonLight_LaunchRegionBlend(launch, nWidth, nHeight, work, nLeftBound, nRightBound, nTopBound,
                                             nBottomBound, nRegionShape, fGradient, bInverse)) {
                device::Memcpy(work, scratch.buffer3, frame::PixelCount(nWidth, nHeight) * 4,
                               device::kDeviceToDevice);
            }
        });
}

}  // namespace vexlor::effects
