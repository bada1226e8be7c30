// What the two painting effects share: the mean of a gray plane measured on the device, and
// 256-entry tone tables built by one block, among them the contrast curve through that mean from
// a slope the host computes.
#pragma once

#include <cmath>
#include <cstdint>

#include "kernels/Reduction.h"
#include "language/Kernel.h"
#include "runtime/Device.h"

namespace vexlor {

// Entries of a tone table: one output tone per input tone.
inline constexpr int kToneTableEntries = 256;

// The reduction (kernels/Reduction.h) of a gray plane to its mean: the sum of its bytes divided by
// their count in single precision. The sum wraps around in 32 bits past 8.4 million white pixels.
struct FrameMean {
    using Element = unsigned char;
    using Result = float;
    __device__ __forceinline__ static int Of(unsigned char element) { return element; }
    __device__ __forceinline__ static int Fold(int a, int b) { return WrappingSum(a, b); }
    __device__ __forceinline__ static float Finish(int total, int n) {
        return static_cast<float>(total) / static_cast<float>(n);
    }
};

// One block of 256 threads: thread v writes entry v of `table`, the tone that `curve` gives v.
template <class Curve>
__global__ void FillToneTable(unsigned char* table, Curve curve) {
    const int v = LineIndex();
    table[v] = curve(v);
}

// The curve of slope s through (m, m), the mean read from device memory: entry v is
// s * (v - m) + m, clamped to 0..255 and truncated.
struct ContrastCurve {
    float slope;
    const float* mean;
    __device__ __forceinline__ unsigned char operator()(int v) const {
        const float m = mean[0];
        float tone = slope * (static_cast<float>(v) - m) + m;
        if (tone < 0.0f) tone = 0.0f;
        if (tone > 255.0f) tone = 255.0f;
        return static_cast<unsigned char>(TruncateToUint(tone));
    }
};

// The slope of a curve at `angle` radians: its tangent in double precision, kept as a float.
inline float ContrastSlope(float angle) { return static_cast<float>(std::tan(static_cast<double>(angle))); }

// Builds the curve of `slope` through the mean in the device cell `mean` into the tone table
// `table`: the slope goes with the launch, so nothing is copied or allocated. Returns true.
inline bool BuildContrastCurve(unsigned char* table, float slope, const float* mean) {
    device::Launch<FillToneTable<ContrastCurve>>(frame::BlockLaunch(), table, ContrastCurve{slope, mean});
    return true;
}

}  // namespace vexlor
