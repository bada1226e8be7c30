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
__device__ __forceinline__ uint32_t BilinearSample(const Texture<uchar4>& frame, int width, int height, int sx,
                                                   int sy) {
    const int ix = sx >> 16, iy = sy >> 16;
    const int fx = sx & 0xFFFF, fy = sy & 0xFFFF;
    const int base = iy * width + ix;
    const int right = ix + 1 != width ? 1 : 0;
    const int below = iy + 1 != height ? width : 0;
    const uchar4 p00 = tex1Dfetch(frame, base), p01 = tex1Dfetch(frame, base + right);
    const uchar4 p10 = tex1Dfetch(frame, base + below), p11 = tex1Dfetch(frame, base + below + right);
    auto lerp = [](int from, int to, int fraction) { return (fraction * (to - from) + (from << 16)) >> 16; };
    auto channel = [&](int c00, int c01, int c10, int c11) {
        return lerp(lerp(c00, c01, fx), lerp(c10, c11, fx), fy);
    };
    return Pack(channel(p00.x, p01.x, p10.x, p11.x), channel(p00.y, p01.y, p10.y, p11.y),
                channel(p00.z, p01.z, p10.z, p11.z));
}

// Resampling launch over the frame's pixels: pixel i is the bilinear sample at column
// positions[i] and row positions[pixels + i] (16.16), where a resampling effect kept them
// (call/PositionCache.h). The threads past the last pixel write nothing: the effect's own kernel
// writes the padding.
__global__ void ResampleAtPositions(Texture<uchar4> frame, int width, int height, Texture<int> positions,
                                    uint32_t* dst) {
    const uint32_t i = PixelIndex(), pixels = Bound(frame);
    if (i >= pixels) return;
    const int index = static_cast<int>(i);
    dst[i] = BilinearSample(frame, width, height, tex1Dfetch(positions, index),
                            tex1Dfetch(positions, WrappingSum(index, static_cast<int>(pixels))));
}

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
