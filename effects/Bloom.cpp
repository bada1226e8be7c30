// Bloom: a bright pass keeps what lies above a brightness threshold and compresses it; the bright
// image is then spread along the caller's light streaks (tap positions and weights) and added,
// with the bright image itself, onto the frame with saturation at 255. Bytes 0, 1 and 2 are three
// independent channels, whatever the frame's format.
#include "effects/Effects.h"
#include "kernels/Runs.h"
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

// accumulator + value * weight, truncated back to an integer: an unsigned one, saturating (a
// negative sum gives 0), or a signed one, plainly, where the call has shown that every sum lies in
// [0, 2^31), where the two agree.
template <bool kPlainTruncation, class Sum, class Value>
__device__ __forceinline__ Sum Accumulate(const Sum& accumulator, const Value& value, float weight) {
    const auto sum = As<float>(accumulator) + As<float>(value) * weight;
    if constexpr (kPlainTruncation) {
        return As<int32_t>(sum);
    } else {
        return Lanewise([](float s) VEXLOR_INLINE_LAMBDA { return TruncateToUint(s); }, sum);
    }
}

// Pixels per thread of the streak pass, 16 apart: thread t takes pixels (t / 16) * 16 kStreakPixels
// + t % 16 + 16 j, so that the sums of several rows of lanes, chains of dependent roundings, run
// side by side.
constexpr uint32_t kStreakPixels = 2;

// Whether every sum of the streak pass lies in [0, 2^30) whatever the bright bytes (at most 255):
// the weights finite and non-negative, and the sums of a pixel reading 255 at every tap below
// 2^30. Float products, sums and truncations are monotonic, so those sums bound every pixel's.
bool SumsStayInRange(const float* weights, int kernelNumber, int lightNumber) {
    for (int k = 0; k < kernelNumber; ++k) {
        if (!(weights[k] >= 0.0f && weights[k] <= 3.4028235e38f)) return false;
    }
    uint32_t sum = 0;
    for (int light = 0; light < lightNumber; ++light) {
        for (int k = 0; k < kernelNumber; ++k) {
            const float next = static_cast<float>(sum) + 255.0f * weights[k];
            if (!(next < 1073741824.0f)) return false;
            sum = static_cast<uint32_t>(next);
        }
    }
    return true;
}

// Linear launch over the bright image's pixels, kStreakPixels per thread. `taps`
// holds the tap offsets at the reference width, light-major, and weight k applies to tap k of
// every light. The taps are averaged over the taps of one light, not over the lights, so more
// lights give a stronger glow. A tap far out of range wraps its scaled position around in 32 bits
// before the clamp. Lane-generic (language/Lanes.h): the taps run once for a row of lanes.
template <bool kPlainTruncation>
struct BloomStreaksAndMerge {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> frame, Texture<uchar4> brightImage,
                                               Texture<int2> taps, Texture<float> weights, int width, int height,
                                               uint32_t* dst, uint8_t kernelNumber, uint16_t lightNumber,
                                               uint16_t scaleRatio) const {
        using Int = typename Place::Int;
        using Sum = typename Place::template Value<std::conditional_t<kPlainTruncation, int32_t, uint32_t>>;
        const auto thread = place.PixelIndex();
        const auto first = (thread >> 4u) * (16u * kStreakPixels) + (thread & 15u);
        Int pixel[kStreakPixels], row[kStreakPixels], col[kStreakPixels];
        bool oneRow[kStreakPixels];
        Sum sum0[kStreakPixels], sum1[kStreakPixels], sum2[kStreakPixels];
#pragma unroll
        for (uint32_t j = 0; j < kStreakPixels; ++j) {
            pixel[j] = As<int>(first + 16u * j);
            sum0[j] = sum1[j] = sum2[j] = 0;
        }
        if (lightNumber > 0) {
#pragma unroll
            for (uint32_t j = 0; j < kStreakPixels; ++j) {
                row[j] = GuardedDivide(pixel[j], width);
                col[j] = pixel[j] - row[j] * width;
                oneRow[j] = IsRun(pixel[j]) && FirstLane(col[j]) <= width - kRunLength<Int>;
            }
            uint16_t tap = 0;  // wraps at 65536, like the table index it is
            for (int light = 0; light < lightNumber; ++light) {
                for (int k = 0; k < kernelNumber; ++k, ++tap) {
                    const int2 offset = tex1Dfetch(taps, tap);
                    const int dx = WrappingProduct(offset.x, scaleRatio), dy = WrappingProduct(offset.y, scaleRatio);
                    const float weight = tex1Dfetch(weights, k);
#pragma unroll
                    for (uint32_t j = 0; j < kStreakPixels; ++j) {
                        // Where the place's pixels lie in one row and the tap keeps them inside
                        // it, their taps are a run of pixels of that row.
                        const int runX = WrappingSum(dx, FirstLane(col[j]));
                        const int runY = ClampToLine(WrappingSum(dy, FirstLane(row[j])), height);
                        const auto bright =
                            oneRow[j] && runX >= 0 && runX <= width - kRunLength<Int>
                                ? ReadRun(brightImage, runY * width + runX, col[j])
                                : tex1Dfetch(brightImage, ClampToLine(WrappingSum(dy, row[j]), height) * width +
                                                              ClampToLine(WrappingSum(dx, col[j]), width));
                        sum0[j] = Accumulate<kPlainTruncation>(sum0[j], bright.x, weight);
                        sum1[j] = Accumulate<kPlainTruncation>(sum1[j], bright.y, weight);
                        sum2[j] = Accumulate<kPlainTruncation>(sum2[j], bright.z, weight);
                    }
                }
            }
        }
        const uint32_t reciprocal = GuardedDivide(65536u, uint32_t{kernelNumber});
        auto merge = [reciprocal](uint32_t s, uint32_t b, uint32_t sum) VEXLOR_INLINE_LAMBDA {
            const uint32_t value = s + b + ((reciprocal * sum) >> 16);
            return value < 255 ? value : 255u;
        };
#pragma unroll
        for (uint32_t j = 0; j < kStreakPixels; ++j) {
            const auto own = tex1Dfetch(brightImage, pixel[j]);
            const auto in = tex1Dfetch(frame, pixel[j]);
            // The bright image's padding is written too, as a launch of one thread per pixel would.
            place.Store(dst, pixel[j],
                        Pack(Lanewise(merge, in.x, own.x, sum0[j]), Lanewise(merge, in.y, own.y, sum1[j]),
                             Lanewise(merge, in.z, own.z, sum2[j])),
                        As<uint32_t>(pixel[j]) < Bound(brightImage));
        }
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
    auto streaks = [&](auto plainTruncation) {
        device::LaunchLanesInPieces<BloomStreaksAndMerge<decltype(plainTruncation)::value>>(
            frame::LinearLaunch(static_cast<int64_t>(brightPixels / kStreakPixels)),
            static_cast<int64_t>(kStreakPixels * tapCount), call.Pixels(frame),
            View<uchar4>(bright.data(), brightPixels), View<int2>(taps.data(), tapCount),
            View<float>(weights.data(), weightCount), call.width(), call.height(), result, p.kernelNumber,
            p.lightNumber, scaleRatio);
    };
    if (SumsStayInRange(p.pWeight, p.kernelNumber, p.lightNumber)) {
        streaks(std::true_type{});
    } else {
        streaks(std::false_type{});
    }
    return call.Finish(result);
}

}  // namespace vexlor::effects
