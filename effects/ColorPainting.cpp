// Colour painting: a shaded gray layer laid over a softened colour layer. The gray layer is the
// inverted difference of two blurs of the luma, passed through up to two contrast stages with a
// further blur between them; the colour layer is the blurred frame with its black level lifted.
// An overlay blend combines them. The effect works in RGB.
#include <type_traits>

#include "effects/Effects.h"
#include "kernels/BoxBlur.h"
#include "kernels/Painting.h"
#include "kernels/Reduction.h"

namespace vexlor::effects {
namespace {

constexpr double kPi = 3.14159265358979323846;

// The kernels are lane-generic (language/Lanes.h), for the reasons kernels/Painting.h gives.

// Pixel launch: white where the first blur lies below the second, darker the further it rises
// above.
struct InvertedDifference {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<unsigned char> first,
                                               Texture<unsigned char> second, uint8_t* dst) const {
        const auto i = As<int>(place.PixelIndex());
        const auto a = As<int>(tex1Dfetch(first, i)), b = As<int>(tex1Dfetch(second, i));
        place.Store(dst, i, Select(a < b, 255, 255 - (a - b)), true);
    }
};

// Pixel launch: byte i of dst becomes the curve's tone for byte i of the plane.
template <class Curve>
struct TonesOfPlane {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<unsigned char> plane, Curve curve,
                                               uint8_t* dst) const {
        const auto i = As<int>(place.PixelIndex());
        place.Store(dst, i, curve(As<int>(tex1Dfetch(plane, i))), true);
    }
};

// The levels of the colour layer: 0..255 mapped linearly onto blackLevel..255. A level far out of
// range wraps the arithmetic around in 32 bits, and the low 8 bits are kept.
struct BlackLevel {
    int blackLevel;
    __device__ __forceinline__ int operator()(int v) const {
        return WrappingSum(blackLevel, WrappingProduct(v, WrappingDifference(255, blackLevel)) / 255) & 0xFF;
    }
};

// The same levels for a black level of 0..255, the setting's range, where they cost a multiply
// and a shift instead of a division. The product x = v (255 - level) then lies in 0..65025, so
// nothing wraps and x 32897 stays below 2^31; 32897 = ceil(2^23 / 255) exceeds 2^23 / 255 by
// 127 / 255, so x 32897 / 2^23 exceeds x / 255 by x 127 / (255 2^23), less than 1 / 255 for every
// x below 66052, which never carries the quotient to the next integer.
struct ByteBlackLevel {
    int blackLevel;
    __device__ __forceinline__ int operator()(int v) const {
        return blackLevel + ((v * (255 - blackLevel) * 32897) >> 23);
    }
};

// The tone itself: the gray layer of a skipped second stage.
struct SameTone {
    template <class Tone>
    __device__ __forceinline__ Tone operator()(const Tone& v) const {
        return v;
    }
};

// Overlay with the colour layer as base: dark base channels are multiplied by the gray layer,
// light ones screened with it.
template <class Base, class Gray>
__device__ __forceinline__ auto Overlay(const Base& base, const Gray& gray) {
    return Select(base <= 128, (base * gray) >> 7, 255 - (((255 - gray) * (255 - base)) >> 7));
}

// Pixel launch: the gray layer, the plane's tones on `grayCurve`, overlaid on the colour layer,
// the blurred frame's channels at their levels. Past the last pixel both layers are nothing, and
// the padding gets 0. Each thread reads its own pixel before it writes it and no thread reads
// another's, so dst may be the blurred frame.
template <class Levels, class GrayCurve>
struct OverlayBlend {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> blurred, Levels levels,
                                               Texture<unsigned char> plane, GrayCurve grayCurve,
                                               uint32_t* dst) const {
        const auto i = As<int>(place.PixelIndex());
        const auto pixel = tex1Dfetch(blurred, i);
        const auto gray = grayCurve(As<int>(tex1Dfetch(plane, i)));
        const auto blend = Pack(Overlay(Lanewise(levels, pixel.x), gray), Overlay(Lanewise(levels, pixel.y), gray),
                                Overlay(Lanewise(levels, pixel.z), gray));
        place.Store(dst, i, Select(As<uint32_t>(i) < Bound(blurred), blend, 0u), true);
    }
};

// A contrast stage of setting c, -100..100 and not 0 (any other setting skips it): measures the
// mean of `plane` on the device and calls apply(curve) with the curve through it (or, at 100, the
// threshold at it). False when the device is out of memory.
template <class Apply>
bool ContrastStage(const EffectCall& call, int32_t c, bool secondStage, const uint8_t* plane,
                   FrameReduction<FrameMean>& mean, const Apply& apply) {
    if (!mean.Run(call.Plane(plane), call.width(), call.height())) return false;
    if (c == 100) {
        apply(ThresholdCurve{secondStage, mean.result()});
    } else {
        const auto angle = static_cast<float>((c + 100) * kPi / 400);
        apply(ContrastCurve{ContrastSlope(angle), mean.result()});
    }
    return true;
}

bool ContrastStageRuns(int32_t c) { return c >= -100 && c <= 100 && c != 0; }

}  // namespace

bool ColorPainting(EffectCall& call, const ColorPaintingParams& p) {
    if (p.blurRadius1 < 0 || p.blurRadius2 < 0 || p.blurRadius3 < 0 || p.blurRadiusColor < 0) return false;
    if (call.pixels() == 0) return false;  // no mean to pivot a contrast stage on
    const std::size_t planeBytes = static_cast<std::size_t>(frame::PaddedPixelCount(call.pixels()));
    device::DeviceBuffer lumaBuffer, firstBuffer, secondBuffer, tempBuffer;
    if (!lumaBuffer.Allocate(planeBytes) || !firstBuffer.Allocate(planeBytes) || !secondBuffer.Allocate(planeBytes) ||
        !tempBuffer.Allocate(planeBytes))
        return false;
    const int width = call.width(), height = call.height();
    auto* const luma = lumaBuffer.as<uint8_t>();
    auto* const first = firstBuffer.as<uint8_t>();
    auto* const second = secondBuffer.as<uint8_t>();
    auto* const temp = tempBuffer.as<uint8_t>();
    FrameReduction<FrameMean> mean;
    // The blurred frame and then the result replace the frame: an RGB frame on the device is
    // processed in place and handed back.
    const FrameBuffer frame = call.Input();

    // The gray layer: the inverted difference of two blurs of the luma, into `temp`, through the
    // first stage into `first`, blurred again, and the second stage's tones of that. A skipped
    // stage writes nothing: after a skipped first stage the third blur takes the first blur, and
    // the second blur and the inverted difference, which nothing would read, are not made; after
    // a skipped second stage the gray layer is the row pass of the third blur, which `temp` holds.
    device::LaunchLanes<LumaPlane>(call.PixelLaunch(), call.Pixels(frame), luma);
    BoxBlur(call.Plane(luma), width, height, temp, first, p.blurRadius1);
    if (ContrastStageRuns(p.nContrast1)) {
        // Blurs of the same radius are the same blur.
        const bool sameBlurs =
            BoxBlurRadius(width, height, p.blurRadius1) == BoxBlurRadius(width, height, p.blurRadius2);
        if (!sameBlurs) BoxBlur(call.Plane(luma), width, height, temp, second, p.blurRadius2);
        const uint8_t* const secondBlur = sameBlurs ? first : second;
        device::LaunchLanes<InvertedDifference>(call.PixelLaunch(), call.Plane(first), call.Plane(secondBlur), temp);
        const bool ran = ContrastStage(call, p.nContrast1, false, temp, mean, [&](const auto& curve) {
            using Curve = std::decay_t<decltype(curve)>;
            device::LaunchLanes<TonesOfPlane<Curve>>(call.PixelLaunch(), call.Plane(temp), curve, first);
        });
        if (!ran) return false;
    }
    BoxBlur(call.Plane(first), width, height, temp, first, p.blurRadius3);

    // The colour layer, and the blend with the gray layer.
    auto blend = [&](const uint8_t* grayPlane, const auto& grayCurve) {
        using Curve = std::decay_t<decltype(grayCurve)>;
        BoxBlur(call.Pixels(frame), width, height, call.Spare(), frame, p.blurRadiusColor);
        auto launch = [&](auto levels) {
            device::LaunchLanes<OverlayBlend<decltype(levels), Curve>>(call.PixelLaunch(), call.Pixels(frame), levels,
                                                                       call.Plane(grayPlane), grayCurve, frame);
        };
        if (p.adjustLevel >= 0 && p.adjustLevel <= 255) {
            launch(ByteBlackLevel{p.adjustLevel});
        } else {
            launch(BlackLevel{p.adjustLevel});
        }
    };
    if (!ContrastStageRuns(p.nContrast2)) {
        blend(temp, SameTone{});
    } else if (!ContrastStage(call, p.nContrast2, true, first, mean,
                              [&](const auto& curve) { blend(first, curve); })) {
        return false;
    }
    return call.Finish(frame);
}

}  // namespace vexlor::effects
