// Reading a frame between its pixels: the bilinear sample at a 16.16 fixed-point position, and the
// launch of the effects that resample a frame this way.
#pragma once

#include <cstdint>

#include "language/Kernel.h"

namespace vexlor {

// The width x height `frame` at (sx, sy), upper 16 bits the column (row), lower 16 bits the
// fraction; the position lies inside the frame. Bytes 0..2 are interpolated from the four
// neighbours in integer arithmetic (every step lies between its inputs), byte 3 is 0. The
// neighbours do not wrap: in the last column the right one is the pixel itself, in the last row the
// lower pair is the row itself.
// Lane-generic (language/Lanes.h): on a row of lanes the neighbours are gathers.
template <class Int>
__device__ __forceinline__ auto BilinearSample(const Texture<uchar4>& frame, int width, int height, const Int& sx,
                                               const Int& sy) {
    const Int ix = sx >> 16, iy = sy >> 16;
    const Int fx = sx & 0xFFFF, fy = sy & 0xFFFF;
    const Int base = iy * width + ix;
    const Int right = Select(ix + 1 != width, 1, 0);
    const Int below = Select(iy + 1 != height, width, 0);
    const auto p00 = tex1Dfetch(frame, base), p01 = tex1Dfetch(frame, base + right);
    const auto p10 = tex1Dfetch(frame, base + below), p11 = tex1Dfetch(frame, base + below + right);
    auto lerp = [](const Int& from, const Int& to, const Int& fraction) VEXLOR_INLINE_LAMBDA {
        return Int((fraction * (to - from) + (from << 16)) >> 16);
    };
    auto channel = [&](const Int& c00, const Int& c01, const Int& c10, const Int& c11) VEXLOR_INLINE_LAMBDA {
        return lerp(lerp(c00, c01, fx), lerp(c10, c11, fx), fy);
    };
    return Pack(channel(p00.x, p01.x, p10.x, p11.x), channel(p00.y, p01.y, p10.y, p11.y),
                channel(p00.z, p01.z, p10.z, p11.z));
}

// The row of pixel i >= 0 of a frame `width` >= 1 wide: GuardedDivide(i, width). The CPU's lanes
// multiply by the reciprocal instead of dividing: the rounded product lies within 2^-21 of
// i / width, so its truncation is the quotient or one off, which the remainder then shows.
template <class Int>
__device__ __forceinline__ Int RowOfPixel(const Int& i, int width) {
#if defined(__CUDA_ARCH__)
    return GuardedDivide(i, width);
#else
    const double reciprocal = 1.0 / width;
    auto row = [reciprocal, width](int pixel) VEXLOR_INLINE_LAMBDA {
        const int guess = static_cast<int>(static_cast<double>(pixel) * reciprocal);
        const int rest = pixel - guess * width;
        return guess + (rest >= width ? 1 : 0) - (rest < 0 ? 1 : 0);
    };
    return Lanewise(row, i);
#endif
}

// Resampling launch over the frame's pixels: pixel i is the bilinear sample at column
// positions[i] and row positions[pixels + i] (16.16), where a resampling effect kept them
// (call/PositionCache.h). The threads past the last pixel write nothing: the effect's own kernel
// writes the padding. Lane-generic (language/Lanes.h).
struct ResampleAtPositions {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> frame, int width, int height,
                                               Texture<int> positions, uint32_t* dst) const {
        const auto i = As<int>(place.PixelIndex());
        const auto pixels = static_cast<int>(Bound(frame));
        const auto inside = As<uint32_t>(i) < Bound(frame);
        const typename Place::Int sx = tex1Dfetch(positions, i), sy = tex1Dfetch(positions, WrappingSum(i, pixels));
        place.Store(dst, i, BilinearSample(frame, width, height, sx, sy), inside);
    }
};

namespace frame {

// The resampling launch, a per-pixel launch (PixelIndex()): the G = ceil(N / 256) blocks of the
// linear launch as 16 x 16 threads in a row, which visit pixels 0 .. 256 G - 1 once; the threads
// past the last pixel write into the padding. A frame without pixels has no blocks: nothing runs.
inline LaunchShape ResampleLaunch(int64_t pixels) { return {LinearLaunch(pixels).grid, dim3(kBlockSide, kBlockSide)}; }

// The last block of the resampling launch alone, whose threads begin at pixel
// ResampleTailStart(pixels): the one that holds the padding.
inline LaunchShape ResampleTailLaunch() { return {dim3(1), dim3(kBlockSide, kBlockSide)}; }
inline int ResampleTailStart(int64_t pixels) {
    return static_cast<int>((static_cast<int64_t>(LinearLaunch(pixels).grid.x) - 1) * kBlockThreads);
}

}  // namespace frame
}  // namespace vexlor
