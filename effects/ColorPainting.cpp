// Colour painting: a shaded gray layer laid over a softened colour layer. The gray layer is the
// inverted difference of two blurs of the luma, passed through up to two contrast stages with a
// further blur between them; the colour layer is the blurred frame with its black level lifted.
// An overlay blend combines them. The effect works in RGB.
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

// Pixel launch: byte i of dst becomes the table's entry for byte i of the plane.
struct LookUpPlane {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<unsigned char> plane, Texture<int> table,
                                               uint8_t* dst) const {
        const auto i = As<int>(place.PixelIndex());
        place.Store(dst, i, tex1Dfetch(table, As<int>(tex1Dfetch(plane, i))), true);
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

// The tone itself: the gray layer of a skipped second stage.
struct SameTone {
    __device__ __forceinline__ int operator()(int v) const { return v; }
};

// Overlay with the colour layer as base: dark base channels are multiplied by the gray layer,
// light ones screened with it.
template <class Base, class Gray>
__device__ __forceinline__ auto Overlay(const Base& base, const Gray& gray) {
    return Select(base <= 128, (base * gray) >> 7, 255 - (((255 - gray) * (255 - base)) >> 7));
}

// Pixel launch: the gray layer, the plane's tones through `grayTones`, overlaid on the colour
// layer, the blurred frame's channels at their levels. Past the last pixel both layers are nothing,
// and the padding gets 0. Each thread reads its own pixel before it writes it and no thread reads
// another's, so dst may be the blurred frame.
struct OverlayBlend {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> blurred, BlackLevel levels,
                                               Texture<unsigned char> plane, Texture<int> grayTones,
                                               uint32_t* dst) const {
        const auto i = As<int>(place.PixelIndex());
        const auto pixel = tex1Dfetch(blurred, i);
        const auto gray = tex1Dfetch(grayTones, As<int>(tex1Dfetch(plane, i)));
        const auto blend = Pack(Overlay(Lanewise(levels, pixel.x), gray), Overlay(Lanewise(levels, pixel.y), gray),
                                Overlay(Lanewise(levels, pixel.z), gray));
        place.Store(dst, i, Select(As<uint32_t>(i) < Bound(blurred), blend, 0u), true);
    }
};

// A contrast stage of setting c, -100..100 and not 0 (any other setting skips it): the table
// becomes the curve through the mean of `plane` (or, at 100, a step at it). The mean and the
// table stay on the device. False when the device is out of memory.
bool BuildContrastStage(const EffectCall& call, int32_t c, bool secondStage, const uint8_t* plane,
                        FrameReduction<FrameMean>& mean, const ToneTable& table) {
    if (!mean.Run(call.Plane(plane), call.width(), call.height())) return false;
    if (c == 100) {
        BuildToneTable(table, ThresholdCurve{secondStage, mean.result()});
    } else {
        const auto angle = static_cast<float>((c + 100) * kPi / 400);
        BuildContrastCurve(table, ContrastSlope(angle), mean.result());
    }
    return true;
}

bool ContrastStageRuns(int32_t c) { return c >= -100 && c <= 100 && c != 0; }

}  // namespace

bool ColorPainting(EffectCall& call, const ColorPaintingParams& p) {
    if (p.blurRadius1 < 0 || p.blurRadius2 < 0 || p.blurRadius3 < 0 || p.blurRadiusColor < 0) return false;
    if (call.pixels() == 0) return false;  // no mean to pivot a contrast stage on
    const std::size_t planeBytes = static_cast<std::size_t>(frame::PaddedPixelCount(call.pixels()));
    device::DeviceBuffer lumaBuffer, firstBuffer, secondBuffer, tempBuffer, tableBuffer;
    if (!lumaBuffer.Allocate(planeBytes) || !firstBuffer.Allocate(planeBytes) || !secondBuffer.Allocate(planeBytes) ||
        !tempBuffer.Allocate(planeBytes) || !tableBuffer.Allocate(kToneTableEntries * sizeof(int)))
        return false;
    const int width = call.width(), height = call.height();
    auto* const luma = lumaBuffer.as<uint8_t>();
    auto* const first = firstBuffer.as<uint8_t>();
    auto* const second = secondBuffer.as<uint8_t>();
    auto* const temp = tempBuffer.as<uint8_t>();
    const ToneTable grayTones{tableBuffer.as<int>()};
    FrameReduction<FrameMean> mean;
    // The blurred frame and then the result replace the frame: an RGB frame on the device is
    // processed in place and handed back.
    const FrameBuffer frame = call.Input();

    // The gray layer: the inverted difference of two blurs of the luma, into `temp`, through the
    // first stage into `first`, blurred again, and the second stage's tones of that. A skipped
    // stage writes nothing: after a skipped first stage the third blur takes the first blur
    // instead of the inverted difference, and after a skipped second stage the gray layer is the
    // row pass of the third blur, which `temp` holds.
    device::LaunchLanes<LumaPlane>(call.PixelLaunch(), call.Pixels(frame), luma);
    BoxBlur(call.Plane(luma), width, height, temp, first, p.blurRadius1);
    // Blurs of the same radius are the same blur.
    const bool sameBlurs = BoxBlurRadius(width, height, p.blurRadius1) == BoxBlurRadius(width, height, p.blurRadius2);
    if (!sameBlurs) BoxBlur(call.Plane(luma), width, height, temp, second, p.blurRadius2);
    const uint8_t* const secondBlur = sameBlurs ? first : second;
    device::LaunchLanes<InvertedDifference>(call.PixelLaunch(), call.Plane(first), call.Plane(secondBlur), temp);
    if (ContrastStageRuns(p.nContrast1)) {
        if (!BuildContrastStage(call, p.nContrast1, false, temp, mean, grayTones)) return false;
        device::LaunchLanes<LookUpPlane>(call.PixelLaunch(), call.Plane(temp), grayTones.View(), first);
    }
    BoxBlur(call.Plane(first), width, height, temp, first, p.blurRadius3);
    const uint8_t* grayPlane = temp;
    if (ContrastStageRuns(p.nContrast2)) {
        if (!BuildContrastStage(call, p.nContrast2, true, first, mean, grayTones)) return false;
        grayPlane = first;
    } else {
        BuildToneTable(grayTones, SameTone{});
    }

    // The colour layer, and the blend.
    BoxBlur(call.Pixels(frame), width, height, call.Spare(), frame, p.blurRadiusColor);
    device::LaunchLanes<OverlayBlend>(call.PixelLaunch(), call.Pixels(frame), BlackLevel{p.adjustLevel},
                                      call.Plane(grayPlane), grayTones.View(), frame);
    return call.Finish(frame);
}

}  // namespace vexlor::effects
