// Fish-eye: inside a circle about a centre point every pixel takes its colour from another point
// on its ray from the centre, read between pixels; outside the circle the frame is copied. The
// forward mapping is exponential in the distance and, for a positive curvature, enlarges the
// middle; the inverse mapping is the logarithm that undoes it. Both keep the centre and the rim in
// place. Bytes 0..2 are three channels of any meaning, so RGB and YUV frames take the same path.
#include <algorithm>
#include <cmath>

#include "effects/Effects.h"
#include "frame/Bilinear.h"
#include "frame/Device.h"
#include "frame/Maths.h"
#include "frame/Pipeline.h"

namespace vexlor::effects {
namespace {

VEXLOR_TEXTURE(uchar4, texRef_Src);

enum class Mapping { kExponential, kLogarithmic };

// One thread of either kernel. For the exponential mapping `curvature` is 1 / c and `scale` is
// ln(c t + 1) / t; for the logarithmic one they are c and t / ln(c t + 1). Positions that are not
// numbers (parameters outside the mappings' range) pass the clamp and convert to 0.
template <Mapping kMapping>
__device__ __forceinline__ void FishEyePixel(int width, int height, uint32_t* Dest, int nGridWidth, float curvature,
                                             float dMaxRSqaure, float scale, int CenterX, int CenterY) {
    const int i = ResamplePixelIndex(nGridWidth);
    const int row = GuardedDivide(i, width), col = i - row * width;
    const int dx = col - CenterX, dy = row - CenterY;
    const float squaredDistance = static_cast<float>(dx * dx + dy * dy);
    if (!(dMaxRSqaure >= squaredDistance)) {
        const uchar4 pixel = tex1Dfetch(texRef_Src, i);
        Dest[i] = Pack(pixel.x, pixel.y, pixel.z);
        return;
    }
    int sx = CenterX * 65536, sy = CenterY * 65536;
    if (dx != 0 || dy != 0) {
        const float theta = maths::Atan2(static_cast<float>(dy), static_cast<float>(dx));
        const float r = sqrtf(squaredDistance);
        const float mapped = kMapping == Mapping::kExponential ? curvature * (maths::Exp(scale * r) - 1.0f)
                                                               : scale * maths::Log(1.0f + curvature * r);
        const maths::SinAndCos direction = maths::SinCos(theta);
        float x = mapped * direction.cos + static_cast<float>(CenterX);
        float y = mapped * direction.sin + static_cast<float>(CenterY);
        if (x < 0.0f) x = 0.0f;
        else if (x >= static_cast<float>(width)) x = static_cast<float>(width - 1);
        if (y < 0.0f) y = 0.0f;
        else if (y >= static_cast<float>(height)) y = static_cast<float>(height - 1);
        sx = TruncateToInt(x * 65536.0f);
        sy = TruncateToInt(y * 65536.0f);
    }
    Dest[i] = BilinearSample(texRef_Src, width, height, sx, sy);
}

__global__ void d_testing_filter_global_FishEye_NoInverse(int width, int height, uint32_t* Dest, int nGridWidth,
                                                          float curvature, float dMaxRSqaure, float dSR, int CenterX,
                                                          int CenterY) {
    FishEyePixel<Mapping::kExponential>(width, height, Dest, nGridWidth, curvature, dMaxRSqaure, dSR, CenterX,
                                        CenterY);
}

__global__ void d_testing_filter_global_FishEye_Inverse(int width, int height, uint32_t* Dest, int nGridWidth,
                                                        float curvature, float dMaxRSqaure, float dS, int CenterX,
                                                        int CenterY) {
    FishEyePixel<Mapping::kLogarithmic>(width, height, Dest, nGridWidth, curvature, dMaxRSqaure, dS, CenterX,
                                        CenterY);
}

// The circle's radius t in pixels, rounded to single precision.
float Radius(int32_t nWidth, int32_t nHeight, float fRadiusRatio) {
    return static_cast<float>(static_cast<double>(std::min(nWidth, nHeight)) * fRadiusRatio * 0.5);
}

// ln(c t + 1), with c t + 1 rounded to single precision before the logarithm and the logarithm
// rounded after it, as the kernels' derived arguments are.
float LogOfRimScale(float curvature, float t) {
    const float rimScale = static_cast<float>(double{curvature} * t + 1.0);
    return static_cast<float>(std::log(double{rimScale}));
}

// Both pipelines: the frame is read in scratch buffer 1 or where the caller holds it, and the
// result goes to scratch buffer 3.
template <auto Kernel>
bool RunFishEye(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                float curvature, float t, float scale, int32_t CenterX, int32_t CenterY, uint32_t* pDevSrc,
                uint32_t** ppDevDst, uint8_t bCopyToHost) {
    device::ThreadSynchronize();
    const int64_t pixels = frame::PixelCount(nWidth, nHeight);
    const int blocks = frame::ResampleGridWidth(pixels);
    const uint32_t* input = StageFrame(pSrc, pDevSrc, pixels, scratch.buffer1);
    {
        const device::TextureBinding bindSrc(texRef_Src, input, pixels * 4);
        const float dMaxRSqaure = static_cast<float>(double{t} * t);
        device::Launch<Kernel>(frame::ResampleLaunch(blocks), nWidth, nHeight, scratch.buffer3, blocks, curvature,
                               dMaxRSqaure, scale, CenterX, CenterY);
        device::ThreadSynchronize();
    }
    HandOff(scratch.buffer3, pixels, ppDevDst, pDst, bCopyToHost);
    device::ThreadSynchronize();
    return true;
}

}  // namespace

bool FishEye_NoInverse(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                       float curvature, float fRadiusRatio, int32_t CenterX, int32_t CenterY, uint32_t* pDevSrc,
                       uint32_t** ppDevDst, uint8_t bCopyToHost) {
    const float t = Radius(nWidth, nHeight, fRadiusRatio);
    const float reciprocal = static_cast<float>(1.0 / curvature);
    const float dSR = static_cast<float>(double{LogOfRimScale(curvature, t)} / t);
    return RunFishEye<d_testing_filter_global_FishEye_NoInverse>(scratch, nWidth, nHeight, pSrc, pDst, reciprocal, t,
                                                                 dSR, CenterX, CenterY, pDevSrc, ppDevDst,
                                                                 bCopyToHost);
}

bool FishEye_Inverse(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                     float curvature, float fRadiusRatio, int32_t CenterX, int32_t CenterY, uint32_t* pDevSrc,
                     uint32_t** ppDevDst, uint8_t bCopyToHost) {
    const float t = Radius(nWidth, nHeight, fRadiusRatio);
    const float dS = static_cast<float>(t / double{LogOfRimScale(curvature, t)});
    return RunFishEye<d_testing_filter_global_FishEye_Inverse>(scratch, nWidth, nHeight, pSrc, pDst, curvature, t, dS,
                                                               CenterX, CenterY, pDevSrc, ppDevDst, bCopyToHost);
}

}  // namespace vexlor::effects
