// Fish-eye: inside a circle about a centre point every pixel takes its colour from another point
// on its ray from the centre, read between pixels; outside the circle the frame is copied. The
// forward mapping is exponential in the distance and, for a positive curvature, enlarges the
// middle; the inverse mapping is the logarithm that undoes it. Both keep the centre and the rim in
// place. Bytes 0..2 are three channels of any meaning, so RGB and YUV frames take the same path.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "effects/Effects.h"
#include "effects/Resampling.h"
#include "kernels/Bilinear.h"
#include "language/Kernel.h"

namespace vexlor::effects {
namespace {

enum class Mapping { kExponential, kLogarithmic };

// Resampling launch, from pixel `first` on. For the exponential mapping `curvature` is 1 / c and
// `scale` is ln(c t + 1) / t; for the logarithmic one they are c and t / ln(c t + 1). Positions
// that are not numbers (parameters outside the mappings' range) pass the clamp and convert to 0.
// The distances from a centre far from the frame, their squares and the centre in 16.16 wrap
// around in 32 bits. With kKeepPositions (sides below 32768), the frame's pixels store their
// positions, columns then rows; a pixel outside the circle is the sample at its own position.
// Lane-generic (language/Lanes.h): a row of lanes outside the circle is copied without computing
// any position, and the positions of the others are computed together.
template <Mapping kMapping, bool kKeepPositions>
struct FishEyeResample {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> source, int width, int height,
                                               uint32_t* dst, float curvature, float dMaxRSquare, float scale,
                                               int centerX, int centerY, int first, int32_t* positions) const {
        const auto i = WrappingSum(As<int>(place.PixelIndex()), first);
        const uint32_t pixels = Bound(source);
        const auto row = RowOfPixel(i, width);
        const auto col = i - row * width;
        const auto offsetX = WrappingDifference(col, centerX), offsetY = WrappingDifference(row, centerY);
        const auto squaredDistance =
            As<float>(WrappingSum(WrappingProduct(offsetX, offsetX), WrappingProduct(offsetY, offsetY)));
        const auto inside = dMaxRSquare >= squaredDistance;
        const auto pixel = tex1Dfetch(source, i);
        const auto copy = Pack(pixel.x, pixel.y, pixel.z);
        if (!Any(inside)) {
            place.Store(dst, i, copy, true);
            if constexpr (kKeepPositions) {
                place.Store(positions, i, col << 16, As<uint32_t>(i) < pixels);
                place.Store(positions + pixels, i, row << 16, As<uint32_t>(i) < pixels);
            }
            return;
        }
        // The position of a pixel inside the circle. theta lies in [-pi, pi], where SinCos takes
        // the short reduction alone.
        auto position = [&](int dx, int dy, float squaredDistance) VEXLOR_INLINE_LAMBDA {
            int sx = WrappingProduct(centerX, 65536), sy = WrappingProduct(centerY, 65536);
            if (dx != 0 || dy != 0) {
                const float theta = maths::Atan2(static_cast<float>(dy), static_cast<float>(dx));
                const float r = sqrtf(squaredDistance);
                const float mapped = kMapping == Mapping::kExponential ? curvature * (maths::Exp(scale * r) - 1.0f)
                                                                       : scale * maths::Log(1.0f + curvature * r);
                const maths::SinAndCos direction = maths::SinCosOfSmallAngle(theta);
                float x = mapped * direction.cos + static_cast<float>(centerX);
                float y = mapped * direction.sin + static_cast<float>(centerY);
                if (x < 0.0f) x = 0.0f;
                else if (x >= static_cast<float>(width)) x = static_cast<float>(width - 1);
                if (y < 0.0f) y = 0.0f;
                else if (y >= static_cast<float>(height)) y = static_cast<float>(height - 1);
                sx = TruncateToInt(x * 65536.0f);
                sy = TruncateToInt(y * 65536.0f);
            }
            return int2{sx, sy};
        };
        const auto at = Lanewise(position, offsetX, offsetY, squaredDistance);
        const auto sx = Lanewise([](int2 s) VEXLOR_INLINE_LAMBDA { return s.x; }, at);
        const auto sy = Lanewise([](int2 s) VEXLOR_INLINE_LAMBDA { return s.y; }, at);
        place.Store(dst, i, Select(inside, BilinearSample(source, width, height, sx, sy), copy), true);
        if constexpr (kKeepPositions) {
            place.Store(positions, i, Select(inside, sx, col << 16), As<uint32_t>(i) < pixels);
            place.Store(positions + pixels, i, Select(inside, sy, row << 16), As<uint32_t>(i) < pixels);
        }
    }
};

// The circle's radius t in pixels, rounded to single precision.
float Radius(const EffectCall& call, float fRadiusRatio) {
    return static_cast<float>(static_cast<double>(std::min(call.width(), call.height())) * fRadiusRatio * 0.5);
}

// ln(c t + 1), with c t + 1 rounded to single precision before the logarithm and the logarithm
// rounded after it, as the kernels' derived arguments are.
float LogOfRimScale(float curvature, float t) {
    const float rimScale = static_cast<float>(double{curvature} * t + 1.0);
    return static_cast<float>(std::log(double{rimScale}));
}

// The result goes to a buffer of the call: the caller's device frame is only read. The positions
// depend on the frame's sides and the kernel's arguments alone; a call that repeats the last
// call's resamples through the positions it kept, and its own kernel writes only the padding.
template <Mapping kMapping>
bool FishEye(EffectCall& call, const FishEyeParams& p, float curvature, float t, float scale) {
    const FrameBuffer result = call.Spare();
    const float dMaxRSquare = static_cast<float>(double{t} * t);
    const int width = call.width(), height = call.height();
    const Texture<uchar4> source = call.Pixels(call.Input());
    auto resample = [&](const LaunchShape& shape, int first, int32_t* room) {
        auto launch = [&](auto keep) {
            device::LaunchLanes<FishEyeResample<kMapping, decltype(keep)::value>>(
                shape, source, width, height, result, curvature, dMaxRSquare, scale, p.CenterX, p.CenterY, first, room);
        };
        room != nullptr ? launch(std::true_type{}) : launch(std::false_type{});
    };
    // Sides below 32768, so that the positions of the pixels outside the circle fit 16.16.
    const PositionCache::Key key = PositionCache::KeyOf(static_cast<int>(kMapping), width, height, curvature,
                                                        dMaxRSquare, scale, p.CenterX, p.CenterY);
    if (!ResampleThroughKeptPositions(call, width < 32768 && height < 32768, key, source, result, resample))
        return false;
    return call.Finish(result);
}

}  // namespace

bool FishEye_NoInverse(EffectCall& call, const FishEyeParams& p) {
    const float t = Radius(call, p.fRadiusRatio);
    const float reciprocal = static_cast<float>(1.0 / p.curvature);
    const float dSR = static_cast<float>(double{LogOfRimScale(p.curvature, t)} / t);
    return FishEye<Mapping::kExponential>(call, p, reciprocal, t, dSR);
}

bool FishEye_Inverse(EffectCall& call, const FishEyeParams& p) {
    const float t = Radius(call, p.fRadiusRatio);
    const float dS = static_cast<float>(t / double{LogOfRimScale(p.curvature, t)});
    return FishEye<Mapping::kLogarithmic>(call, p, p.curvature, t, dS);
}

}  // namespace vexlor::effects
