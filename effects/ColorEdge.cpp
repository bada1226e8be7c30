// Colour edges: glowing edges on black. The frame is box-blurred, each channel's gradient
// magnitude is taken with central differences, and every magnitude is scaled so that the largest
// in the frame becomes 255. The effect works in RGB.
#include <cmath>

#include "effects/Effects.h"
#include "kernels/BoxBlur.h"
#include "kernels/Reduction.h"

namespace vexlor::effects {
namespace {

// One channel's gradient magnitude from its central differences, truncated and capped at 255.
VEXLOR_SHARED_CODE uint32_t Magnitude(int dx, int dy) {
    const uint32_t magnitude = TruncateToUint(sqrtf(static_cast<float>(dx * dx + dy * dy)));
    return magnitude > 255 ? 255u : magnitude;
}

// Pixel launch: the magnitudes of each pixel's channels. Lane-generic (language/Lanes.h): a row of
// lanes reads each neighbour as a run.
struct GradientMagnitudes {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> blurred, int width, int height,
                                               uint32_t* dst) const {
        const auto p = place.PixelOfFrame(width);
        // The outermost rows and columns, and the padding, have no gradient.
        const auto interior = 0 < p.x && p.x < width - 1 && 0 < p.y && p.y < height - 1;
        const auto left = tex1Dfetch(blurred, p.i - 1), right = tex1Dfetch(blurred, p.i + 1);
        const auto up = tex1Dfetch(blurred, p.i - width), down = tex1Dfetch(blurred, p.i + width);
        auto magnitude = [](int dx, int dy) VEXLOR_INLINE_LAMBDA { return Magnitude(dx, dy); };
        const auto pixel = Pack(Lanewise(magnitude, right.x - left.x, down.x - up.x),
                                Lanewise(magnitude, right.y - left.y, down.y - up.y),
                                Lanewise(magnitude, right.z - left.z, down.z - up.z));
        place.Store(dst, p.i, Select(interior, pixel, 0u), true);
    }
};

// The reduction (kernels/Reduction.h) of the magnitudes to the 16.16 factor that maps the largest,
// M, to 255: 65536 * (255 / M), truncated. A frame without edges has M = 0: the factor
// saturates, and scales nothing but zeros.
struct NormalizingFactor {
    using Element = uchar4;
    using Result = int;
    template <class Pixel>
    __device__ __forceinline__ static auto Of(const Pixel& pixel) {
        return Fold(Fold(As<int>(pixel.x), As<int>(pixel.y)), As<int>(pixel.z));
    }
    template <class A, class B>
    __device__ __forceinline__ static auto Fold(const A& a, const B& b) {
        return Select(a > b, a, b);
    }
    __device__ __forceinline__ static int Finish(int largest, int) {
        return TruncateToInt(65536.0f * (255.0f / static_cast<float>(largest)));
    }
};

// Pixel launch: every magnitude scaled by the factor in factor[0].
__global__ void Normalize(Texture<uchar4> magnitudes, Texture<int> factor, uint32_t* dst) {
    const uint32_t i = PixelIndex();
    const uchar4 magnitude = tex1Dfetch(magnitudes, static_cast<int>(i));
    const int k = tex1Dfetch(factor, 0);
    auto scale = [k](int channel) { return static_cast<uint32_t>((k * channel) >> 16); };
    dst[i] = Pack(scale(magnitude.x), scale(magnitude.y), scale(magnitude.z));
}

}  // namespace

bool ColorEdge(EffectCall& call, const ColorEdgeParams& p) {
    if (p.blurRadius < 0) return false;
    const int width = call.width(), height = call.height();
    // The blurred frame and then the result replace the frame: an RGB frame on the device is
    // processed in place and handed back.
    const FrameBuffer frame = call.Input(), magnitudes = call.Spare();

    BoxBlur(call.Pixels(frame), width, height, magnitudes, frame, p.blurRadius);
    device::LaunchLanes<GradientMagnitudes>(call.PixelLaunch(), call.Pixels(frame), width, height, magnitudes);
    FrameReduction<NormalizingFactor> factor;
    if (!factor.Run(call.Pixels(magnitudes), width, height)) return false;
    device::Launch<Normalize>(call.PixelLaunch(), call.Pixels(magnitudes), View<int>(factor.result(), 1), frame);
    return call.Finish(frame);
}

}  // namespace vexlor::effects
