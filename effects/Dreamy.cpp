// Dreamy: the frame is box-blurred, the blurred copy is screened over the frame to form the effect
// layer, and the layer is mixed into the frame through a feathered box or ellipse. The effect works
// in RGB; a YUV frame is converted on the way in and out.
#include "effects/Effects.h"
#include "frame/BoxBlur.h"
#include "frame/ColorConversion.h"
#include "frame/Device.h"
#include "frame/Pipeline.h"
#include "frame/RegionBlend.h"

namespace vexlor::effects {
namespace {

VEXLOR_TEXTURE(uchar4, texRef_Src);   // the unblurred RGB frame
VEXLOR_TEXTURE(uchar4, texRef_Dest);  // the first blur pass, then the effect layer
VEXLOR_TEXTURE(uchar4, texRef_Temp);  // the blurred frame, then the result
VEXLOR_TEXTURE(uchar4, texRef_YUV);

VEXLOR_COLOR_CONVERSION_KERNELS(Dreamy, texRef_YUV, texRef_Temp)

VEXLOR_BOX_BLUR_KERNELS(d_global_Dreamy_Blur_Step1, d_global_Dreamy_Blur_Step2, uchar4, texRef_Src, texRef_Dest)

// Screens the frame with its blurred copy inside the region; outside it writes nothing. The product
// is divided by 256, not 255, so two black pixels give 1.
__global__ void d_global_Dreamy_Blend(int width, int height, uint32_t* Dest, int nLeftBound, int nRightBound,
                                      int nTopBound, int nBottomBound) {
    const RegionPixel p = LocateInRegion(width, height, nLeftBound, nRightBound, nTopBound, nBottomBound);
    if (!p.inside) return;
    const uchar4 own = tex1Dfetch(texRef_Src, p.index), blurred = tex1Dfetch(texRef_Temp, p.index);
    auto screen = [](int a, int b) { return 255 - (((255 - a) * (255 - b)) >> 8); };
    Dest[p.index] = Pack(screen(own.x, blurred.x), screen(own.y, blurred.y), screen(own.z, blurred.z));
}

VEXLOR_REGION_BLEND_KERNELS(Dreamy, texRef_Src, texRef_Dest)

}  // namespace

bool Dreamy(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
            int32_t nTopBound, int32_t nBottomBound, int32_t nRightBound, int32_t nLeftBound, uint8_t bRGB,
            int32_t nRegionShape, float fGradient, uint8_t bInverse, uint32_t* pDevSrc, uint32_t** ppDevDst,
            uint8_t bCopyToHost) {
    // A negative radius is refused, as by the other effects that blur.
    if (blurRadius < 0) return false;
    const LaunchShape launch = frame::PixelLaunch(frame::PixelCount(nWidth, nHeight));
    return RunRegionEffect<d_global_Dreamy_YUVtoRGB, d_global_Dreamy_RGBtoYUV>(
        {texRef_Src, texRef_Dest, texRef_Temp, texRef_YUV}, scratch, nWidth, nHeight, pSrc, bRGB, pDevSrc, ppDevDst,
        pDst, bCopyToHost, [&](uint32_t* work) {
            device::Launch<d_global_Dreamy_Blur_Step1>(frame::RowLaunch(nHeight), nWidth, nHeight, scratch.buffer3,
                                                       blurRadius);
            device::ThreadSynchronize();
            device::Launch<d_global_Dreamy_Blur_Step2>(frame::ColumnLaunch(nWidth), nWidth, nHeight, work,
                                                       blurRadius);
            device::ThreadSynchronize();
            device::Launch<d_global_Dreamy_Blend>(launch, nWidth, nHeight, scratch.buffer3, 0, nWidth, 0, nHeight);
            device::ThreadSynchronize();
            // With no region shape the blurred frame is the result.
            Dreamy_LaunchRegionBlend(launch, nWidth, nHeight, work, nLeftBound, nRightBound, nTopBound,
                                     nBottomBound, nRegionShape, fGradient, bInverse);
        });
}

}  // namespace vexlor::effects
