// Replace colour: pixels close to a source colour take the chroma of a target colour and keep
// their own luma. Colours are compared in studio-range Y, Cb, Cr. A nearly gray source has no hue
// to speak of, so it is matched by distance in Y, Cb and Cr and blended toward the target; a
// coloured source is matched by hue angle, and the pixel takes either a gray target's chroma or
// the target's hue with its saturation scaled by the two chroma lengths. The RGB and YUV methods
// share the pipeline and differ only in how their kernels read and write a pixel.
#include <cmath>
#include <cstdlib>

#include "effects/Effects.h"
#include "frame/Device.h"
#include "frame/FixedPointYCbCr.h"
#include "frame/Maths.h"
#include "frame/Pipeline.h"

namespace vexlor::effects {
namespace {

constexpr int kGrayThreshold = 5;
constexpr float kPi = 3.14159265358979f;

VEXLOR_TEXTURE(uchar4, texRef_Src);

// An RGB frame: bytes B, G, R, converted in fixed point; byte 3 is written as 0.
struct RgbPixels {
    static __device__ __forceinline__ YCbCr Read(uchar4 p) { return ToYCbCr(p.x, p.y, p.z); }
    static __device__ __forceinline__ uint32_t Unchanged(uchar4 p) { return Pack(p.x, p.y, p.z); }
    static __device__ __forceinline__ uint32_t Replaced(uchar4, int y, int cb, int cr) { return FromYCbCr(y, cb, cr); }
};

// A YUV frame: bytes Cr, Cb, Y and alpha, which is kept.
struct YuvPixels {
    static __device__ __forceinline__ YCbCr Read(uchar4 p) { return {p.z, p.y, p.x}; }
    static __device__ __forceinline__ uint32_t Unchanged(uchar4 p) { return Pack(p.x, p.y, p.z, p.w); }
    static __device__ __forceinline__ uint32_t Replaced(uchar4 p, int y, int cb, int cr) {
        return Pack(ClampToByte(cr), ClampToByte(cb), y, p.w);
    }
};

__device__ __forceinline__ int Distance(int a, int b) {
    const int d = a - b;
    return d < 0 ? -d : d;
}

// Gray source: within T of the source in Y, Cb and Cr, blended so that an exact match takes the
// target's chroma and a pixel at distance T keeps its own.
template <class Pixels>
__device__ __forceinline__ uint32_t GraySource(uchar4 p, int T, int nOriY, int nOriCb, int nOriCr, int nRepCb,
                                               int nRepCr) {
    const YCbCr c = Pixels::Read(p);
    const int dCb = Distance(c.cb, nOriCb), dCr = Distance(c.cr, nOriCr);
    if (!(Distance(c.y, nOriY) <= T && dCb <= T && dCr <= T && T > 0)) return Pixels::Unchanged(p);
    return Pixels::Replaced(p, c.y, nRepCb + GuardedDivide((c.cb - nRepCb) * dCb, T),
                            nRepCr + GuardedDivide((c.cr - nRepCr) * dCr, T));
}

// Hue distance on the circle, Cb - 128 as the sine side: luma and chroma length play no part.
__device__ __forceinline__ bool HueMatches(YCbCr c, float dArctanOri, float dAngleTolerance) {
    const float hue = maths::Atan2(static_cast<float>(c.cb - 128), static_cast<float>(c.cr - 128));
    float d = fabsf(hue - dArctanOri);
    if (d > kPi) d = 2.0f * kPi - d;
    return d <= dAngleTolerance;
}

template <class Pixels>
__device__ __forceinline__ uint32_t GrayTarget(uchar4 p, float dArctanOri, float dAngleTolerance, int nRepCb,
                                               int nRepCr) {
    const YCbCr c = Pixels::Read(p);
    if (!HueMatches(c, dArctanOri, dAngleTolerance)) return Pixels::Unchanged(p);
    return Pixels::Replaced(p, c.y, nRepCb, nRepCr);
}

template <class Pixels>
__device__ __forceinline__ uint32_t ColouredTarget(uchar4 p, float dArctanOri, float dLengthOri,
                                                   float dAngleTolerance, float dArctanRep, float dLengthRep) {
    const YCbCr c = Pixels::Read(p);
    if (!HueMatches(c, dArctanOri, dAngleTolerance)) return Pixels::Unchanged(p);
    const float len = sqrtf(static_cast<float>((c.cb - 128) * (c.cb - 128)) +
                            static_cast<float>((c.cr - 128) * (c.cr - 128)));
    const float ratio = dLengthRep * len / dLengthOri;
    const maths::SinAndCos hue = maths::SinCos(dArctanRep);
    return Pixels::Replaced(p, c.y, TruncateToInt(128.0f + hue.sin * ratio), TruncateToInt(128.0f + hue.cos * ratio));
}

// The three kernels of a frame format, each a pixel launch from texRef_Src into Dest.
#define REPLACE_COLOR_KERNELS(Format, Pixels)                                                                   \
    __global__ void d_global_ReplaceColor_##Format##_Case1(int width, int height, uint32_t* Dest, int Tolerance,  \
                                                           int nOriY, int nOriCb, int nOriCr, int /*nRepY*/,     \
                                                           int nRepCb, int nRepCr) {                             \
        const uint32_t i = FlatPixelIndex(width, height);                                                       \
        Dest[i] = GraySource<Pixels>(tex1Dfetch(texRef_Src, static_cast<int>(i)), Tolerance, nOriY, nOriCb,      \
                                     nOriCr, nRepCb, nRepCr);                                                    \
    }                                                                                                           \
    __global__ void d_global_ReplaceColor_##Format##_Case2(int width, int height, uint32_t* Dest, float dArctanOri, \
                                                           float /*dLengthOri*/, float dAngleTolerance,          \
                                                           int /*nOriY*/, int /*nOriCb*/, int /*nOriCr*/,        \
                                                           int /*nRepY*/, int nRepCb, int nRepCr) {              \
        const uint32_t i = FlatPixelIndex(width, height);                                                       \
        Dest[i] = GrayTarget<Pixels>(tex1Dfetch(texRef_Src, static_cast<int>(i)), dArctanOri, dAngleTolerance,   \
                                     nRepCb, nRepCr);                                                            \
    }                                                                                                           \
    __global__ void d_global_ReplaceColor_##Format##_Case3(                                                     \
        int width, int height, uint32_t* Dest, float dArctanOri, float dLengthOri, float dAngleTolerance,        \
        float dArctanRep, float dLengthRep, int /*nOriY*/, int /*nOriCb*/, int /*nOriCr*/, int /*nRepY*/,        \
        int /*nRepCb*/, int /*nRepCr*/) {                                                                       \
        const uint32_t i = FlatPixelIndex(width, height);                                                       \
        Dest[i] = ColouredTarget<Pixels>(tex1Dfetch(texRef_Src, static_cast<int>(i)), dArctanOri, dLengthOri,    \
                                         dAngleTolerance, dArctanRep, dLengthRep);                               \
    }

REPLACE_COLOR_KERNELS(RGB, RgbPixels)
REPLACE_COLOR_KERNELS(YUV, YuvPixels)
#undef REPLACE_COLOR_KERNELS

bool NearlyGray(int32_t cb, int32_t cr) {
    return std::llabs(int64_t{cb} - 128) <= kGrayThreshold && std::llabs(int64_t{cr} - 128) <= kGrayThreshold;
}

// Hue angle and chroma length of a colour, worked out in double and rounded to float; the sum of
// squares is rounded to float before its root.
struct Chroma {
    float angle, length;
};

Chroma ChromaOf(int32_t cb, int32_t cr) {
    const double sine = static_cast<double>(int64_t{cb} - 128), cosine = static_cast<double>(int64_t{cr} - 128);
    const float squares = static_cast<float>(cosine * cosine + sine * sine);
    return {static_cast<float>(std::atan2(sine, cosine)), static_cast<float>(std::sqrt(double{squares}))};
}

template <auto Case1, auto Case2, auto Case3>
bool ReplaceColor(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                  int32_t nOriY, int32_t nOriCb, int32_t nOriCr, int32_t nRepY, int32_t nRepCb, int32_t nRepCr,
                  int32_t nAngleTolerance, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    const int64_t pixels = frame::PixelCount(nWidth, nHeight);
    const LaunchShape launch = frame::PixelLaunch(pixels);
    device::ThreadSynchronize();
    const uint32_t* const source = StageFrame(pSrc, pDevSrc, pixels, scratch.buffer1);
    {
        const device::TextureBinding bindSrc(texRef_Src, source, pixels * 4);
        device::ThreadSynchronize();
        if (NearlyGray(nOriCb, nOriCr)) {
            // 32-bit arithmetic: degrees to a tolerance on the 0..128 chroma scale.
            const int32_t tolerance = static_cast<int32_t>(static_cast<uint32_t>(nAngleTolerance) * 128u) / 180;
            device::Launch<Case1>(launch, nWidth, nHeight, scratch.buffer3, tolerance, nOriY, nOriCb, nOriCr, nRepY,
                                  nRepCb, nRepCr);
        } else {
            const Chroma ori = ChromaOf(nOriCb, nOriCr);
            const float angleTolerance = static_cast<float>(nAngleTolerance * 3.14159265358979323846 / 180.0);
            if (NearlyGray(nRepCb, nRepCr)) {
                device::Launch<Case2>(launch, nWidth, nHeight, scratch.buffer3, ori.angle, ori.length,
                                      angleTolerance, nOriY, nOriCb, nOriCr, nRepY, nRepCb, nRepCr);
            } else {
                const Chroma rep = ChromaOf(nRepCb, nRepCr);
                device::Launch<Case3>(launch, nWidth, nHeight, scratch.buffer3, ori.angle, ori.length,
                                      angleTolerance, rep.angle, rep.length, nOriY, nOriCb, nOriCr, nRepY, nRepCb,
                                      nRepCr);
            }
        }
        device::ThreadSynchronize();
    }
    HandOff(scratch.buffer3, pixels, ppDevDst, pDst, bCopyToHost);
    device::ThreadSynchronize();
    return true;
}

}  // namespace

bool ReplaceColor_RGB(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                      int32_t nOriY, int32_t nOriCb, int32_t nOriCr, int32_t nRepY, int32_t nRepCb, int32_t nRepCr,
                      int32_t nAngleTolerance, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    return ReplaceColor<d_global_ReplaceColor_RGB_Case1, d_global_ReplaceColor_RGB_Case2,
                        d_global_ReplaceColor_RGB_Case3>(scratch, nWidth, nHeight, pSrc, pDst, nOriY, nOriCb, nOriCr,
                                                         nRepY, nRepCb, nRepCr, nAngleTolerance, pDevSrc, ppDevDst,
                                                         bCopyToHost);
}

bool ReplaceColor_YUV(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                      int32_t nOriY, int32_t nOriCb, int32_t nOriCr, int32_t nRepY, int32_t nRepCb, int32_t nRepCr,
                      int32_t nAngleTolerance, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    return ReplaceColor<d_global_ReplaceColor_YUV_Case1, d_global_ReplaceColor_YUV_Case2,
                        d_global_ReplaceColor_YUV_Case3>(scratch, nWidth, nHeight, pSrc, pDst, nOriY, nOriCb, nOriCr,
                                                         nRepY, nRepCb, nRepCr, nAngleTolerance, pDevSrc, ppDevDst,
                                                         bCopyToHost);
}

}  // namespace vexlor::effects
