// What the two painting effects share: the luma plane of the frame, the mean of a gray plane
// measured on the device, and the tone curves through that mean: the contrast curve of a slope the
// host computes, and the threshold at the mean.
//
// The kernels that read gray planes are lane-generic (language/Lanes.h): a row of lanes reads and
// writes a plane a run of bytes at a time.
#pragma once

#include <cmath>
#include <cstdint>

#include "kernels/Reduction.h"
#include "language/Kernel.h"
#include "runtime/Device.h"

namespace vexlor {

// Pixel launch: the luma plane of the frame.
struct LumaPlane {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> frame, uint8_t* plane) const {
        const auto i = As<int>(place.PixelIndex());
        const auto pixel = tex1Dfetch(frame, i);
        auto luma = [](int blue, int green, int red) VEXLOR_INLINE_LAMBDA { return Luma(blue, green, red); };
        place.Store(plane, i, Lanewise(luma, pixel.x, pixel.y, pixel.z), true);
    }
};

// The reduction (kernels/Reduction.h) of a gray plane to its mean: the sum of its bytes divided by
// their count in single precision. The sum wraps around in 32 bits past 8.4 million white pixels.
struct FrameMean {
    using Element = unsigned char;
    using Result = float;
    template <class Byte>
    __device__ __forceinline__ static auto Of(const Byte& element) {
        return As<int>(element);
    }
    template <class A, class B>
    __device__ __forceinline__ static auto Fold(const A& a, const B& b) {
        return WrappingSum(a, b);
    }
    __device__ __forceinline__ static float Finish(int total, int n) {
        return static_cast<float>(total) / static_cast<float>(n);
    }
};

// The tones a curve maps: one output tone per gray tone 0..255.
inline constexpr int kToneCount = 256;

// A tone curve is computed where a pixel needs its tone, from the mean in its device cell, rather
// than built into a table first: each thread reads the one cell, so nothing is launched, stored or
// read back for the curve, and the few operations of a tone cost less than the load of a table
// entry. A curve takes a thread's tones or a row of lanes' (ints 0..255) and gives theirs.

// The tone of v on the curve of slope s through (m, m): s * (v - m) + m, clamped to 0..255 and
// truncated (a NaN, which the clamps keep, to 0).
VEXLOR_SHARED_CODE int ContrastTone(float slope, float mean, int v) {
    float tone = slope * (static_cast<float>(v) - mean) + mean;
    if (tone < 0.0f) tone = 0.0f;
    if (tone > 255.0f) tone = 255.0f;
    return TruncateToInt(tone);
}

// The contrast curve of `slope` through the mean read from device memory.
struct ContrastCurve {
    float slope;
    const float* mean;
    template <class Tone>
    __device__ __forceinline__ auto operator()(const Tone& v) const {
        const float s = slope, m = mean[0];
        return Lanewise([s, m](int t) VEXLOR_INLINE_LAMBDA { return ContrastTone(s, m, t); }, v);
    }
};

// Where the step of a threshold at the mean m lies: tones below it become 0, the rest 255. One
// form compares m itself with the ends of the tones, the other its truncation.
VEXLOR_SHARED_CODE int ThresholdStep(float mean, bool compareTruncated) {
    const int k = TruncateToInt(mean);
    const bool above = compareTruncated ? k > 255 : mean > 255.0f;
    const bool below = compareTruncated ? k <= 0 : mean <= 0.0f;
    return above ? kToneCount : below ? 0 : k;
}

// The threshold at the mean read from device memory.
struct ThresholdCurve {
    bool compareTruncated;
    const float* mean;
    template <class Tone>
    __device__ __forceinline__ auto operator()(const Tone& v) const {
        return Select(v < ThresholdStep(mean[0], compareTruncated), 0, 255);
    }
};

// The slope of a curve at `angle` radians: its tangent in double precision, kept as a float.
inline float ContrastSlope(float angle) { return static_cast<float>(std::tan(static_cast<double>(angle))); }

}  // namespace vexlor
