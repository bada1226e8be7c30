// Colour edges: glowing edges on black. The frame is box-blurred, each channel's gradient
// magnitude is taken with central differences, and every magnitude is scaled so that the largest
// in the frame becomes 255. The effect works in RGB; a YUV frame is converted on the way in and out.
#include <cmath>

#include "effects/Effects.h"
#include "frame/BoxBlur.h"
#include "frame/ColorConversion.h"
#include "frame/Device.h"
#include "frame/Pipeline.h"
#include "frame/Reduction.h"

namespace vexlor::effects {
namespace {

VEXLOR_TEXTURE(uchar4, texRef_Src);
VEXLOR_TEXTURE(uchar4, texRef_Dest);
VEXLOR_TEXTURE(int, texRef_Max);  // the 16.16 factor that maps the largest magnitude to 255
VEXLOR_TEXTURE(uchar4, texRef_YUV);

VEXLOR_COLOR_CONVERSION_KERNELS(ColorEdge, texRef_YUV, texRef_Src)

VEXLOR_BOX_BLUR_KERNELS(d_global_ColorEdge_Blur_Step1, d_global_ColorEdge_Blur_Step2, uchar4, texRef_Src, texRef_Dest)

// One channel's gradient magnitude from its central differences, truncated and capped at 255.
VEXLOR_SHARED_CODE uint32_t Magnitude(int dx, int dy) {
    const uint32_t magnitude = TruncateToUint(sqrtf(static_cast<float>(dx * dx + dy * dy)));
    return magnitude > 255 ? 255u : magnitude;
}

__global__ void d_global_ColorEdge_Kernel(int width, int height, uint32_t* Dest) {
    const int i = static_cast<int>(FlatPixelIndex(width, height));
    const int row = GuardedDivide(i, width);
    const int col = i - row * width;
    uint32_t pixel = 0;  // the outermost rows and columns, and the padding, have no gradient
    if (0 < col && col < width - 1 && 0 < row && row < height - 1) {
        const uchar4 left = tex1Dfetch(texRef_Src, i - 1), right = tex1Dfetch(texRef_Src, i + 1);
        const uchar4 up = tex1Dfetch(texRef_Src, i - width), down = tex1Dfetch(texRef_Src, i + width);
        pixel = Pack(Magnitude(right.x - left.x, down.x - up.x), Magnitude(right.y - left.y, down.y - up.y),
                     Magnitude(right.z - left.z, down.z - up.z));
    }
    Dest[i] = pixel;
}

// The fold of the maximum kernel: the largest of bytes 0, 1 and 2.
struct LargestChannel {
    __device__ __forceinline__ static int Of(uchar4 pixel) {
        return Fold(Fold(pixel.x, pixel.y), pixel.z);
    }
    __device__ __forceinline__ static int Fold(int a, int b) { return a > b ? a : b; }
};

// Max[0] = 65536 * (255 / M) for the largest magnitude M, truncated. A frame without edges has
// M = 0: the factor saturates, and scales nothing but zeros.
__global__ void d_global_ColorEdge_Max(int width, int height, int* MaxArray, int* Max) {
    int largest;
    if (ReduceFrame<LargestChannel>(texRef_Dest, width, height, MaxArray, largest))
        Max[0] = TruncateToInt(65536.0f * (255.0f / static_cast<float>(largest)));
}

__global__ void d_global_ColorEdge_Normalize(int width, int height, uint32_t* Dest) {
    const uint32_t i = FlatPixelIndex(width, height);
    const uchar4 magnitude = tex1Dfetch(texRef_Dest, static_cast<int>(i));
    const int factor = tex1Dfetch(texRef_Max, 0);
    auto scale = [factor](int channel) { return static_cast<uint32_t>((factor * channel) >> 16); };
    Dest[i] = Pack(scale(magnitude.x), scale(magnitude.y), scale(magnitude.z));
}

}  // namespace

bool ColorEdge(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
               int32_t blurRadius, uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    if (blurRadius < 0) return false;
    const int64_t pixels = frame::PixelCount(nWidth, nHeight);
    const LaunchShape perPixel = frame::PixelLaunch(pixels);
    device::ThreadSynchronize();

    const RgbStaging staged(texRef_YUV, scratch, pSrc, pDevSrc, pixels, bRGB);
    const device::TextureBinding bindSrc(texRef_Src, staged.working, pixels * 4);
    const device::TextureBinding bindDest(texRef_Dest, scratch.buffer3, pixels * 4);
    if (!staged.rgb) {
        device::Launch<d_global_ColorEdge_YUVtoRGB>(perPixel, nWidth, nHeight, staged.working);
        device::ThreadSynchronize();
    }
    device::Launch<d_global_ColorEdge_Blur_Step1>(frame::RowLaunch(nHeight), nWidth, nHeight, scratch.buffer3,
                                                  blurRadius);
    device::ThreadSynchronize();
    device::Launch<d_global_ColorEdge_Blur_Step2>(frame::ColumnLaunch(nWidth), nWidth, nHeight, staged.working,
                                                  blurRadius);
    device::ThreadSynchronize();
    device::Launch<d_global_ColorEdge_Kernel>(perPixel, nWidth, nHeight, scratch.buffer3);
    device::ThreadSynchronize();

    FrameReduction<int> maximum;
    if (!maximum.Run<d_global_ColorEdge_Max>(nWidth, nHeight)) return false;
    const device::TextureBinding bindMax(texRef_Max, maximum.result(), sizeof(int));
    device::Launch<d_global_ColorEdge_Normalize>(perPixel, nWidth, nHeight, staged.working);
    device::ThreadSynchronize();

    if (!staged.rgb) device::Launch<d_global_ColorEdge_RGBtoYUV>(perPixel, nWidth, nHeight, scratch.buffer3);
    device::ThreadSynchronize();
    HandOff(staged.rgb ? staged.working : scratch.buffer3, pixels, ppDevDst, pDst, bCopyToHost);
    device::ThreadSynchronize();
    return true;
}

}  // namespace vexlor::effects
