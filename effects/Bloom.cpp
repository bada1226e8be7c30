// Bloom: a bright pass keeps what lies above a brightness threshold and compresses it; the bright
// image is then spread along the caller's light streaks (tap positions and weights) and added,
// with the bright image itself, onto the frame with saturation at 255. Bytes 0, 1 and 2 are three
// independent channels, whatever the frame's format.
#include "effects/Effects.h"
#include "language/Kernel.h"

namespace vexlor::effects {
namespace {

// A byte through the bright-pass curve: up to 172 gives 0, 173 gives 1, 255 gives 84.
__device__ __forceinline__ uint32_t BrightPass(uint32_t value) {
    const float level = static_cast<float>(value) / 255.0f * 2.2222223f;
    const float spread = level / 0.8f / 0.8f;
    const float excess = level * (spread + 1.0f) - 5.0f;
    const float z = excess > 0.0f ? excess : 0.0f;
    return TruncateToUint(z / (z + 10.0f) * 255.0f);
}

// Linear launch, one thread per pixel; padding threads write the padding of the bright image.
__global__ void BloomBrightImage(Texture<uchar4> frame, uint32_t* dst) {
    const uint32_t i = PixelIndex();
    const uchar4 pixel = tex1Dfetch(frame, static_cast<int>(i));
    dst[i] = Pack(BrightPass(pixel.x), BrightPass(pixel.y), BrightPass(pixel.z));
}

// Lane-generic: one thread's int, or a row of lanes.
template <class Int>
__device__ __forceinline__ Int ClampToLine(const Int& position, int length) {
    return Select(position < 0, 0, Select(position >= length, length - 1, position));
}

// accumulator + value * weight, truncated back to an unsigned integer (a negative sum gives 0).
template <class Sum, class Value>
__device__ __forceinline__ Sum Accumulate(const Sum& accumulator, const Value& value, float weight) {
    return Lanewise([](float sum) VEXLOR_INLINE_LAMBDA { return TruncateToUint(sum); },
                    As<float>(accumulator) + As<float>(value) * weight);
}

// Linear launch, one thread per pixel. `taps` holds the tap offsets at the reference width,
// light-major, and weight k applies to tap k of every light. The taps are averaged over the taps of
// one light, not over the lights, so more lights give a stronger glow. A tap far out of range
// wraps its scaled position around in 32 bits before the clamp. Lane-generic (language/Lanes.h): the
// taps run once for a row of lanes.
struct BloomStreaksAndMerge {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> frame, Texture<uchar4> brightImage,
                                               Texture<int2> taps, Texture<float> weights, int width, int height,
                                               uint32_t* dst, uint8_t kernelNumber, uint16_t lightNumber,
                                               uint16_t scaleRatio) const {
        const auto i = As<int>(place.PixelIndex());
        typename Place::template Value<uint32_t> sum0 = 0u, sum1 = 0u, sum2 = 0u;
        if (lightNumber > 0) {
            const auto row = GuardedDivide(i, width);
            const auto col = i - row * width;
            uint16_t tap = 0;  // wraps at 65536, like the table index it is
            for (int light = 0; light < lightNumber; ++light) {
                for (int k = 0; k < kernelNumber; ++k, ++tap) {
                    const int2 offset = tex1Dfetch(taps, tap);
                    const auto sx = ClampToLine(WrappingSum(WrappingProduct(offset.x, scaleRatio), col), width);
                    const auto sy = ClampToLine(WrappingSum(WrappingProduct(offset.y, scaleRatio), row), height);
                    const auto bright = tex1Dfetch(brightImage, sy * width + sx);
                    const float weight = tex1Dfetch(weights, k);
                    sum0 = Accumulate(sum0, bright.x, weight);
                    sum1 = Accumulate(sum1, bright.y, weight);
                    sum2 = Accumulate(sum2, bright.z, weight);
                }
            }
        }
        const uint32_t reciprocal = GuardedDivide(65536u, uint32_t{kernelNumber});
        const auto own = tex1Dfetch(brightImage, i);
        const auto pixel = tex1Dfetch(frame, i);
        auto merge = [reciprocal](uint32_t s, uint32_t b, uint32_t sum) VEXLOR_INLINE_LAMBDA {
            const uint32_t value = s + b + ((reciprocal * sum) >> 16);
            return value < 255 ? value : 255u;
        };
        place.Store(dst, i,
                    Pack(Lanewise(merge, pixel.x, own.x, sum0), Lanewise(merge, pixel.y, own.y, sum1),
                         Lanewise(merge, pixel.z, own.z, sum2)),
                    true);
    }
};

}  // namespace

bool Bloom(EffectCall& call, const BloomParams& p) {
    // The tables are read wherever they have entries to give: the weights whenever there are taps
    // per light, even with no light.
    const std::size_t tapCount = std::size_t{p.kernelNumber} * p.lightNumber, weightCount = p.kernelNumber;
    if (p.nReferenceWidth == 0) return false;
    if ((tapCount != 0 && p.pKernelPos == nullptr) || (weightCount != 0 && p.pWeight == nullptr)) return false;
    const LaunchShape launch = call.LinearLaunch();
    // The bright image covers the launch's whole blocks, which the merge reads past the last pixel.
    const std::size_t brightPixels = std::size_t{launch.grid.x} * kBlockThreads;
    device::DeviceBuffer bright, taps, weights;
    if (!bright.Allocate(brightPixels * 4) || !taps.Upload(p.pKernelPos, tapCount * sizeof(int2)) ||
        !weights.Upload(p.pWeight, weightCount * sizeof(float)))
        return false;

    // The caller's device frame is only read; the result is a buffer of the call.
    const FrameBuffer frame = call.Input(), result = call.Spare();
    const auto scaleRatio = static_cast<uint16_t>(static_cast<uint32_t>(call.width()) / p.nReferenceWidth);
    device::Launch<BloomBrightImage>(launch, call.Pixels(frame), bright.as<uint32_t>());
    device::LaunchLanes<BloomStreaksAndMerge>(launch, call.Pixels(frame), View<uchar4>(bright.data(), brightPixels),
                                         View<int2>(taps.data(), tapCount), View<float>(weights.data(), weightCount),
                                         call.width(), call.height(), result, p.kernelNumber, p.lightNumber,
                                         scaleRatio);
    return call.Finish(result);
}

}  // namespace vexlor::effects
