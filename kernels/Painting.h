// What the two painting effects share: the luma plane of the frame, the mean of a gray plane
// measured on the device, and 256-entry tone tables built by one block from that mean, among them
// the contrast curve through it from a slope the host computes and the threshold at it.
//
// The kernels that read gray planes are lane-generic (language/Lanes.h): a row of lanes reads and
// writes a plane a run of bytes at a time. A tone table holds its tones as words, so that the lanes
// of a lookup read it with one gather.
#pragma once

#include <cmath>
#include <cstdint>

#include "kernels/Reduction.h"
#include "language/Kernel.h"
#include "runtime/Device.h"

namespace vexlor {

// Entries of a tone table: one output tone per input tone.
inline constexpr int kToneTableEntries = 256;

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

// A tone table on the device.
struct ToneTable {
    int* entries;
    Texture<int> View() const { return vexlor::View<int>(entries, kToneTableEntries); }
};

// One block of 256 threads: thread v writes entry v of `table`, the tone that `curve` gives v.
template <class Curve>
__global__ void FillToneTable(int* table, Curve curve) {
    const int v = LineIndex();
    table[v] = curve(v);
}

template <class Curve>
void BuildToneTable(const ToneTable& table, const Curve& curve) {
    device::Launch<FillToneTable<Curve>>(frame::BlockLaunch(), table.entries, curve);
}

// The curve of slope s through (m, m), the mean read from device memory: entry v is
// s * (v - m) + m, clamped to 0..255 and truncated.
struct ContrastCurve {
    float slope;
    const float* mean;
    __device__ __forceinline__ int operator()(int v) const {
        const float m = mean[0];
        float tone = slope * (static_cast<float>(v) - m) + m;
        if (tone < 0.0f) tone = 0.0f;
        if (tone > 255.0f) tone = 255.0f;
        return static_cast<int>(TruncateToUint(tone));
    }
};

// Where the step of a threshold at the mean m lies: entries below it are 0, the rest 255. One form
// compares m itself with the table's ends, the other its truncation.
VEXLOR_SHARED_CODE int ThresholdStep(float mean, bool compareTruncated) {
    const int k = TruncateToInt(mean);
    const bool above = compareTruncated ? k > 255 : mean > 255.0f;
    const bool below = compareTruncated ? k <= 0 : mean <= 0.0f;
    return above ? kToneTableEntries : below ? 0 : k;
}

// The threshold at the mean read from device memory.
struct ThresholdCurve {
    bool compareTruncated;
    const float* mean;
    __device__ __forceinline__ int operator()(int v) const {
        return v < ThresholdStep(mean[0], compareTruncated) ? 0 : 255;
    }
};

// The slope of a curve at `angle` radians: its tangent in double precision, kept as a float.
inline float ContrastSlope(float angle) { return static_cast<float>(std::tan(static_cast<double>(angle))); }

// Builds the curve of `slope` through the mean in the device cell `mean` into `table`: the slope
// goes with the launch, so nothing is copied or allocated.
inline void BuildContrastCurve(const ToneTable& table, float slope, const float* mean) {
    BuildToneTable(table, ContrastCurve{slope, mean});
}

}  // namespace vexlor
