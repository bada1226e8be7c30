// What the two painting effects share: the pixel index of their kernels that are given the grid's
// width, the mean of a gray plane measured on the device, and the contrast curve through that mean,
// a 256-entry table built by one block from a slope the host computes.
#pragma once

#include <cmath>
#include <cstdint>

#include "frame/Arithmetic.h"
#include "frame/Device.h"
#include "frame/Frame.h"
#include "frame/KernelLanguage.h"
#include "frame/Reduction.h"
#include "frame/Texture.h"

namespace vexlor {

// Entries of a tone table: one output tone per input tone.
inline constexpr int kToneTableEntries = 256;

// The flat pixel index under a pixel launch of nGridDimX blocks: 16 * blockIdx.x + threadIdx.x +
// 16 * nGridDimX * threadIdx.y, covering 0..P-1. Unsigned 32-bit arithmetic.
__device__ __forceinline__ uint32_t GridPixelIndex(int nGridDimX) {
    return (blockIdx.x * blockDim.x + threadIdx.x) +
           static_cast<uint32_t>(nGridDimX) * blockDim.x * (blockIdx.y * blockDim.y + threadIdx.y);
}

// Total[0] = the mean of the width x height bytes of `plane`, divided in single precision.
__device__ __forceinline__ void FrameMean(const TextureReference<unsigned char>& plane, int width, int height, int* Sum,
                                          float* Total) {
    int total;
    if (ReduceFrame<SumOfBytes>(plane, width, height, Sum, total))
        Total[0] = static_cast<float>(total) / static_cast<float>(width * height);
}

// Entry v of the curve of slope s through (m, m): s * (v - m) + m, clamped to 0..255 and truncated.
__device__ __forceinline__ void ContrastCurveEntry(unsigned char* pbyLookUpTable, const float* tangent,
                                                   const float* pfMean) {
    const int v = GridThreadX();
    const float mean = pfMean[0];
    float tone = tangent[0] * (static_cast<float>(v) - mean) + mean;
    if (tone < 0.0f) tone = 0.0f;
    if (tone > 255.0f) tone = 255.0f;
    pbyLookUpTable[v] = static_cast<unsigned char>(TruncateToUint(tone));
}

// The slope of a curve at `angle` radians: its tangent in double precision, kept as a float.
inline float ContrastSlope(float angle) { return static_cast<float>(std::tan(static_cast<double>(angle))); }

// Builds the curve of `slope` through the mean in `meanCell` into the tone table `table` with the
// module's CurveKernel, one block between waits for the device. False when the device is out of
// memory.
template <auto CurveKernel>
bool BuildContrastCurve(unsigned char* table, float slope, float* meanCell) {
    device::DeviceBuffer tangent;
    if (!tangent.Allocate(sizeof slope)) return false;
    device::Memcpy(tangent.data(), &slope, sizeof slope, device::kHostToDevice);
    device::ThreadSynchronize();
    device::Launch<CurveKernel>(frame::SingleBlockLaunch(), table, tangent.as<float>(), meanCell);
    device::ThreadSynchronize();
    return true;
}

}  // namespace vexlor

// A module's mean kernel over the gray plane bound to `plane`: Sum receives the 256 partial sums,
// Total[0] the mean.
#define VEXLOR_FRAME_MEAN_KERNEL(name, plane)                                \
    __global__ void name(int width, int height, int* Sum, float* Total) {     \
        ::vexlor::FrameMean(plane, width, height, Sum, Total);               \
    }

// A module's contrast-curve kernel, one block of 256 threads, thread v writing entry v.
#define VEXLOR_CONTRAST_CURVE_KERNEL(name)                                                  \
    __global__ void name(unsigned char* pbyLookUpTable, float* tangent, float* pfMean) {      \
        ::vexlor::ContrastCurveEntry(pbyLookUpTable, tangent, pfMean);                       \
    }
