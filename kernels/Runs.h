// Runs of consecutive pixels: where the lanes of a place read pixels that follow each other in one
// row, the body reads them as one run, without the lanes' own indices and clamps.
#pragma once

#include <cstring>

#include "language/Kernel.h"

namespace vexlor {

// The threads of a place of this integer type side by side: 1 on one thread, a row of lanes on
// the CPU.
template <class Int>
inline constexpr int kRunLength = 1;

// The value of the place's first thread.
__device__ __forceinline__ int FirstLane(int value) { return value; }

// Whether the place's threads hold first, first + 1, ... in order.
__device__ __forceinline__ bool IsRun(int /*value*/) { return true; }

// Pixels first, first + 1, ... of a view, one per thread of a place like `like`; the caller has
// shown that they all lie inside the view.
__device__ __forceinline__ uchar4 ReadRun(const Texture<uchar4>& texture, int first, int /*like*/) {
    return tex1Dfetch(texture, first);
}

// The same as packed pixels.
__device__ __forceinline__ uint32_t ReadRun(const Texture<uint32_t>& texture, int first, int /*like*/) {
    return tex1Dfetch(texture, first);
}

#if !defined(__CUDACC__)
template <>
inline constexpr int kRunLength<Lanes<int>> = kLaneCount;

__forceinline__ int FirstLane(const Lanes<int>& value) { return value.lane[0]; }

__forceinline__ bool IsRun(const Lanes<int>& value) { return Consecutive(value); }

__forceinline__ Lanes<uint32_t> ReadRun(const Texture<uint32_t>& texture, int first, const Lanes<int>& /*like*/) {
    Lanes<uint32_t> packed;
    std::memcpy(packed.lane, texture.data + first, sizeof packed.lane);
    return packed;
}

__forceinline__ Lanes<uchar4> ReadRun(const Texture<uchar4>& texture, int first, const Lanes<int>& like) {
    return Unpack(ReadRun(Texture<uint32_t>{reinterpret_cast<const uint32_t*>(texture.data), texture.size}, first, like));
}
#endif

}  // namespace vexlor
