// Replace colour: pixels close to a source colour take the chroma of a target colour and keep
// their own luma. Colours are compared in studio-range Y, Cb, Cr. A nearly gray source has no hue
// to speak of, so it is matched by distance in Y, Cb and Cr and blended toward the target; a
// coloured source is matched by hue angle, and the pixel takes either a gray target's chroma or
// the target's hue with its saturation scaled by the two chroma lengths. The RGB and YUV methods
// share the pipeline and differ only in how their kernels read and write a pixel.
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "effects/Effects.h"
#include "kernels/FixedPointYCbCr.h"
#include "language/Kernel.h"

namespace vexlor::effects {
namespace {

constexpr int kGrayThreshold = 5;
constexpr float kPi = 3.14159265358979f;

// An RGB frame: bytes B, G, R, converted in fixed point; byte 3 is written as 0.
struct RgbPixels {
    using Result = uint32_t;
    static __device__ __forceinline__ YCbCr Read(uchar4 p) { return ToYCbCr(p.x, p.y, p.z); }
    static __device__ __forceinline__ uint32_t Unchanged(uchar4 p) { return Pack(p.x, p.y, p.z); }
    static __device__ __forceinline__ uint32_t Replaced(uchar4, int y, int cb, int cr) { return FromYCbCr(y, cb, cr); }
};

// A YUV frame: bytes Cr, Cb, Y and alpha, which is kept.
struct YuvPixels {
    using Result = uint32_t;
    static __device__ __forceinline__ YCbCr Read(uchar4 p) { return {p.z, p.y, p.x}; }
    static __device__ __forceinline__ uint32_t Unchanged(uchar4 p) { return Pack(p.x, p.y, p.z, p.w); }
    static __device__ __forceinline__ uint32_t Replaced(uchar4 p, int y, int cb, int cr) {
        return Pack(ClampToByte(cr), ClampToByte(cb), y, p.w);
    }
};

// |a - b|, wrapped around in 32 bits for a source far out of range: a difference of INT_MIN is its
// own magnitude.
__device__ __forceinline__ int Distance(int a, int b) {
    const int d = WrappingDifference(a, b);
    return d < 0 ? WrappingDifference(0, d) : d;
}

// target + (own - target) * distance / T, wrapped around in 32 bits for a target far out of range.
__device__ __forceinline__ int BlendTowards(int target, int own, int distance, int T) {
    return WrappingSum(target, GuardedDivide(WrappingProduct(WrappingDifference(own, target), distance), T));
}

// Hue distance on the circle, Cb - 128 as the sine side: luma and chroma length play no part.
__device__ __forceinline__ bool HueMatches(YCbCr c, float dArctanOri, float dAngleTolerance) {
    const float hue = maths::Atan2(static_cast<float>(c.cb - 128), static_cast<float>(c.cr - 128));
    float d = fabsf(hue - dArctanOri);
    if (d > kPi) d = 2.0f * kPi - d;
    return d <= dAngleTolerance;
}

// The three rules, one kernel each, per frame format: pixel launches that read pixel i of `frame`
// and write pixel i of dst.

// Gray source: within T of the source in Y, Cb and Cr, blended so that an exact match takes the
// target's chroma and a pixel at distance T keeps its own.
template <class Pixels>
__global__ void ReplaceNearGraySource(Texture<uchar4> frame, typename Pixels::Result* dst, int T, int nOriY,
                                      int nOriCb, int nOriCr, int nRepCb, int nRepCr) {
    const uint32_t i = PixelIndex();
    const uchar4 p = tex1Dfetch(frame, static_cast<int>(i));
    const YCbCr c = Pixels::Read(p);
    const int dCb = Distance(c.cb, nOriCb), dCr = Distance(c.cr, nOriCr);
    if (!(Distance(c.y, nOriY) <= T && dCb <= T && dCr <= T && T > 0)) {
        dst[i] = Pixels::Unchanged(p);
        return;
    }
    dst[i] = Pixels::Replaced(p, c.y, BlendTowards(nRepCb, c.cb, dCb, T), BlendTowards(nRepCr, c.cr, dCr, T));
}

// Coloured source, gray target: pixels of the source's hue take the target's chroma.
template <class Pixels>
__global__ void ReplaceHueWithGrayTarget(Texture<uchar4> frame, typename Pixels::Result* dst, float dArctanOri,
                                         float dAngleTolerance, int nRepCb, int nRepCr) {
    const uint32_t i = PixelIndex();
    const uchar4 p = tex1Dfetch(frame, static_cast<int>(i));
    const YCbCr c = Pixels::Read(p);
    dst[i] = HueMatches(c, dArctanOri, dAngleTolerance) ? Pixels::Replaced(p, c.y, nRepCb, nRepCr)
                                                        : Pixels::Unchanged(p);
}

// Coloured source and target: pixels of the source's hue take the target's hue, their saturation
// scaled by the target's chroma length over the source's.
template <class Pixels>
__global__ void ReplaceHueWithColouredTarget(Texture<uchar4> frame, typename Pixels::Result* dst, float dArctanOri,
                                             float dLengthOri, float dAngleTolerance, float dArctanRep,
                                             float dLengthRep) {
    const uint32_t i = PixelIndex();
    const uchar4 p = tex1Dfetch(frame, static_cast<int>(i));
    const YCbCr c = Pixels::Read(p);
    if (!HueMatches(c, dArctanOri, dAngleTolerance)) {
        dst[i] = Pixels::Unchanged(p);
        return;
    }
    const float len = sqrtf(static_cast<float>((c.cb - 128) * (c.cb - 128)) +
                            static_cast<float>((c.cr - 128) * (c.cr - 128)));
    const float ratio = dLengthRep * len / dLengthOri;
    const maths::SinAndCos hue = maths::SinCos(dArctanRep);
    dst[i] = Pixels::Replaced(p, c.y, TruncateToInt(128.0f + hue.sin * ratio), TruncateToInt(128.0f + hue.cos * ratio));
}

// On RGB frames a hue rule's result is the pixel kept, or rebuilt from its own Y and a chroma pair
// that the rule makes from the pixel's (Cb, Cr) alone, both 16..240 there. With a coloured target
// (a root, a division and a sine per pixel), a frame of more pixels than there are pairs takes
// that choice and pair from a table of the rule's result for every pair: the rule's own kernel
// run on a frame of the pairs, as on YUV frames below, each entry keeping the whole 32-bit chroma
// that the rebuild wraps around.
struct ChromaReplacement {
    int32_t replaced, cb, cr, unused;
};

// A frame of chroma pairs, Cr in byte 0 and Cb in byte 1, whose result is what the rule does with
// the pair.
struct ChromaPairPixels {
    using Result = ChromaReplacement;
    static __device__ __forceinline__ YCbCr Read(uchar4 p) { return {0, p.y, p.x}; }
    static __device__ __forceinline__ Result Unchanged(uchar4) { return {0, 0, 0, 0}; }
    static __device__ __forceinline__ Result Replaced(uchar4, int, int cb, int cr) { return {1, cb, cr, 0}; }
};

// Pixel launch: the RGB pixel kept or rebuilt as the table says for its chroma pair.
// The table is read as its entries' words.
__global__ void ReplaceRgbByChromaPair(Texture<uchar4> frame, Texture<int32_t> table, uint32_t* dst) {
    const uint32_t i = PixelIndex();
    const uchar4 p = tex1Dfetch(frame, static_cast<int>(i));
    const YCbCr c = RgbPixels::Read(p);
    const int entry = (c.cr | c.cb << 8) * 4;
    dst[i] = ReadInside(table, entry) != 0
                 ? RgbPixels::Replaced(p, c.y, ReadInside(table, entry + 1), ReadInside(table, entry + 2))
                 : RgbPixels::Unchanged(p);
}

// On YUV frames the hue rules make bytes 0 and 1 (Cr, Cb) of their result from those two bytes
// alone, and keep Y and alpha. A frame of more pixels than there are such pairs takes its bytes 0
// and 1 from a table of the rule's result for every pair: the rule's own kernel run on a frame of
// the pairs, pixel k holding pair k (Y and alpha 0), then looked up at each pixel.
constexpr int kChromaPairs = 65536;

// Linear launch over the pairs.
__global__ void EveryChromaPair(uint32_t* dst) {
    const uint32_t i = PixelIndex();
    dst[i] = i;
}

// Pixel launch: bytes 0 and 1 from the table at the pixel's pair, Y and alpha kept.
__global__ void ReplaceChromaPairs(Texture<uchar4> frame, Texture<uchar4> table, uint32_t* dst) {
    const uint32_t i = PixelIndex();
    const uchar4 p = tex1Dfetch(frame, static_cast<int>(i));
    const uchar4 replaced = ReadInside(table, p.x | p.y << 8);
    dst[i] = Pack(replaced.x, replaced.y, p.z, p.w);
}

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

// A call's rule and the values derived from it on the host.
struct Rule {
    // Degrees to a tolerance on the 0..128 chroma scale (32-bit arithmetic), and to radians.
    explicit Rule(const ReplaceColorParams& params)
        : p(params),
          tolerance(static_cast<int32_t>(static_cast<uint32_t>(p.nAngleTolerance) * 128u) / 180),
          angleTolerance(static_cast<float>(p.nAngleTolerance * 3.14159265358979323846 / 180.0)),
          ori(ChromaOf(p.nOriCb, p.nOriCr)),
          rep(ChromaOf(p.nRepCb, p.nRepCr)) {}
    ReplaceColorParams p;
    int32_t tolerance;
    float angleTolerance;
    Chroma ori, rep;
};

// The rule's kernel over `frame`, of pixels read and written as `Pixels` says.
template <class Pixels>
void Replace(const Rule& rule, const LaunchShape& launch, Texture<uchar4> frame, typename Pixels::Result* dst) {
    const ReplaceColorParams& p = rule.p;
    if (NearlyGray(p.nOriCb, p.nOriCr)) {
        device::Launch<ReplaceNearGraySource<Pixels>>(launch, frame, dst, rule.tolerance, p.nOriY, p.nOriCb, p.nOriCr,
                                                      p.nRepCb, p.nRepCr);
    } else if (NearlyGray(p.nRepCb, p.nRepCr)) {
        device::Launch<ReplaceHueWithGrayTarget<Pixels>>(launch, frame, dst, rule.ori.angle, rule.angleTolerance,
                                                         p.nRepCb, p.nRepCr);
    } else {
        device::Launch<ReplaceHueWithColouredTarget<Pixels>>(launch, frame, dst, rule.ori.angle, rule.ori.length,
                                                             rule.angleTolerance, rule.rep.angle, rule.rep.length);
    }
}

// The result goes to a buffer of the call: the caller's device frame is only read.
template <class Pixels>
bool ReplaceColor(EffectCall& call, const ReplaceColorParams& p) {
    constexpr bool kRgb = std::is_same_v<Pixels, RgbPixels>;
    const Rule rule(p);
    const FrameBuffer result = call.Spare();
    const Texture<uchar4> frame = call.Pixels(call.Input());
    device::DeviceBuffer pairs, table;
    // Without the table's memory the rule runs on the frame itself, with the same bytes. On RGB
    // frames a gray target's rule (a hue angle per pixel) is cheaper than the table's three reads.
    const bool hueRule = !NearlyGray(p.nOriCb, p.nOriCr) && !(kRgb && NearlyGray(p.nRepCb, p.nRepCr));
    const bool byPairs = hueRule && call.pixels() > kChromaPairs &&
                         pairs.Allocate(kChromaPairs * 4) &&
                         table.Allocate(kChromaPairs * (kRgb ? sizeof(ChromaReplacement) : 4));
    if (!byPairs) {
        Replace<Pixels>(rule, call.PixelLaunch(), frame, result);
        return call.Finish(result);
    }
    device::Launch<EveryChromaPair>(frame::LinearLaunch(kChromaPairs), pairs.as<uint32_t>());
    const Texture<uchar4> everyPair = View<uchar4>(pairs.data(), kChromaPairs);
    if constexpr (kRgb) {
        Replace<ChromaPairPixels>(rule, frame::LinearLaunch(kChromaPairs), everyPair, table.as<ChromaReplacement>());
        device::Launch<ReplaceRgbByChromaPair>(call.PixelLaunch(), frame,
                                               View<int32_t>(table.data(), kChromaPairs * 4), result);
    } else {
        Replace<YuvPixels>(rule, frame::LinearLaunch(kChromaPairs), everyPair, table.as<uint32_t>());
        device::Launch<ReplaceChromaPairs>(call.PixelLaunch(), frame, View<uchar4>(table.data(), kChromaPairs), result);
    }
    return call.Finish(result);
}

}  // namespace

bool ReplaceColor_RGB(EffectCall& call, const ReplaceColorParams& p) { return ReplaceColor<RgbPixels>(call, p); }

bool ReplaceColor_YUV(EffectCall& call, const ReplaceColorParams& p) { return ReplaceColor<YuvPixels>(call, p); }

}  // namespace vexlor::effects
