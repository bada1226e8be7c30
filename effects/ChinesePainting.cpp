// Chinese painting: a soft monochrome wash on warm paper. The luma plane is box-blurred twice, a
// contrast curve pivoting on its mean darkens the tones below the mean and lightens those above,
// and every pixel becomes a warm tint of its tone. The effect works in RGB.
#include "effects/Effects.h"
#include "kernels/BoxBlur.h"
#include "kernels/Painting.h"
#include "kernels/Reduction.h"

namespace vexlor::effects {
namespace {

// The curve's angle, 54 degrees.
constexpr float kCurveAngle = 0.9424778f;

// One channel of the paper tint: the tone scaled by the channel's factor, then doubled into a
// bright range that saturates from just past half.
VEXLOR_SHARED_CODE uint32_t Tint(int tone, int factor) {
    const int x = (tone * factor) >> 8;
    return x <= 128 ? static_cast<uint32_t>((x * 510) >> 8) : 255u;
}

// Pixel launch: each pixel becomes the tint of the curve's tone for its blurred luma.
struct TintByCurve {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<unsigned char> luma, ContrastCurve curve,
                                               uint32_t* dst) const {
        const auto i = As<int>(place.PixelIndex());
        const auto tone = curve(As<int>(tex1Dfetch(luma, i)));
        auto tint = [](int t, int factor) VEXLOR_INLINE_LAMBDA { return Tint(t, factor); };
        place.Store(dst, i, Pack(Lanewise(tint, tone, 204), Lanewise(tint, tone, 210), Lanewise(tint, tone, 215)),
                    true);
    }
};

}  // namespace

bool ChinesePainting(EffectCall& call, const ChinesePaintingParams& p) {
    if (p.blurRadius < 0) return false;
    const std::size_t planeBytes = static_cast<std::size_t>(frame::PaddedPixelCount(call.pixels()));
    device::DeviceBuffer lumaBuffer, lumaTemp;
    if (!lumaBuffer.Allocate(planeBytes) || !lumaTemp.Allocate(planeBytes)) return false;
    const int width = call.width(), height = call.height();
    uint8_t* const luma = lumaBuffer.as<uint8_t>();
    // The tint replaces the frame: an RGB frame on the device is painted in place and handed back.
    const FrameBuffer frame = call.Input();

    device::LaunchLanes<LumaPlane>(call.PixelLaunch(), call.Pixels(frame), luma);
    for (int pass = 0; pass < 2; ++pass)
        BoxBlur(call.Plane(luma), width, height, lumaTemp.as<uint8_t>(), luma, p.blurRadius);
    FrameReduction<FrameMean> mean;
    if (!mean.Run(call.Plane(luma), width, height)) return false;
    const ContrastCurve curve{ContrastSlope(kCurveAngle), mean.result()};
    device::LaunchLanes<TintByCurve>(call.PixelLaunch(), call.Plane(luma), curve, frame);
    return call.Finish(frame);
}

}  // namespace vexlor::effects
