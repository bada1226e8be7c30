// The separable box blur: a horizontal pass with one thread per row, then a vertical pass with one
// thread per column. Each keeps a running sum, so a pixel costs one addition and at most one
// subtraction per channel whatever the radius. Near the edges the window is cut to the pixels
// that exist and the mean is taken over those.
//
// The colour family averages bytes 0, 1 and 2 of packed pixels (byte 3 is written as 0); the gray
// family averages gray planes. Neither pass may write the buffer it reads.
#pragma once

#include <cstdint>

#include "frame/Arithmetic.h"
#include "frame/Device.h"
#include "frame/Frame.h"
#include "frame/KernelLanguage.h"
#include "frame/Texture.h"

namespace vexlor {

// The radius both passes use: blurRadius while the window fits the frame's smaller side. The
// test is on the radius, not on the window 2 * blurRadius + 1, which wraps for radii of 2^30 and up.
// A negative radius, which the effects reject or never pass, blurs nothing rather than writing
// outside the lines.
VEXLOR_SHARED_CODE int BoxBlurRadius(int width, int height, int blurRadius) {
    if (blurRadius < 0) return 0;
    const int side = width < height ? width : height;
    const int widest = (side - 1) / 2;
    return blurRadius <= widest ? blurRadius : widest;
}

// Running sums of one element type, and what a mean of them is written as.
template <class Element>
struct BoxSum;

template <>
struct BoxSum<uchar4> {
    using Output = uint32_t;
    uint32_t c0 = 0, c1 = 0, c2 = 0;
    __device__ __forceinline__ void Add(uchar4 p) { c0 += p.x, c1 += p.y, c2 += p.z; }
    __device__ __forceinline__ void Subtract(uchar4 p) { c0 -= p.x, c1 -= p.y, c2 -= p.z; }
    __device__ __forceinline__ Output Mean(uint32_t count) const {
        return Pack(GuardedDivide(c0, count), GuardedDivide(c1, count), GuardedDivide(c2, count));
    }
};

template <>
struct BoxSum<unsigned char> {
    using Output = uint8_t;
    uint32_t c = 0;
    __device__ __forceinline__ void Add(unsigned char p) { c += p; }
    __device__ __forceinline__ void Subtract(unsigned char p) { c -= p; }
    __device__ __forceinline__ Output Mean(uint32_t count) const {
        return static_cast<Output>(GuardedDivide(c, count));
    }
};

template <class Element>
using BoxBlurOutput = typename BoxSum<Element>::Output;

// Blurs one line of `length` elements, position p at element first + p * stride, with radius R.
template <class Element>
__device__ __forceinline__ void BoxBlurLine(const Texture<Element>& source, BoxBlurOutput<Element>* dst,
                                            int first, int stride, int length, int radius) {
    // A frame with no rows or no columns has empty lines, with nothing to emit.
    if (length <= 0) return;
    BoxSum<Element> sum;
    auto at = [&](int position) { return first + position * stride; };
    for (int p = 0; p <= radius; ++p) sum.Add(tex1Dfetch(source, at(p)));
    dst[at(0)] = sum.Mean(radius + 1);
    for (int x = 1; x <= radius; ++x) {
        sum.Add(tex1Dfetch(source, at(x + radius)));
        dst[at(x)] = sum.Mean(x + radius + 1);
    }
    for (int x = radius + 1; x <= length - radius - 1; ++x) {
        sum.Add(tex1Dfetch(source, at(x + radius)));
        sum.Subtract(tex1Dfetch(source, at(x - radius - 1)));
        dst[at(x)] = sum.Mean(2 * radius + 1);
    }
    for (int x = length - radius; x < length; ++x) {
        sum.Subtract(tex1Dfetch(source, at(x - radius - 1)));
        dst[at(x)] = sum.Mean(length - x + radius);
    }
}

// Horizontal pass under a row launch: thread t blurs row t of `source` into `dst`.
template <class Element>
__global__ void BoxBlurRowPass(Texture<Element> source, int width, int height, BoxBlurOutput<Element>* dst,
                               int blurRadius) {
    const int row = LineIndex();
    if (row >= height) return;
    BoxBlurLine(source, dst, row * width, 1, width, BoxBlurRadius(width, height, blurRadius));
}

// Vertical pass under a column launch: thread t blurs column t of `source` into `dst`.
template <class Element>
__global__ void BoxBlurColumnPass(Texture<Element> source, int width, int height, BoxBlurOutput<Element>* dst,
                                  int blurRadius) {
    const int column = LineIndex();
    if (column >= width) return;
    BoxBlurLine(source, dst, column, width, height, BoxBlurRadius(width, height, blurRadius));
}

// Both passes: the rows of `source` into `temp`, then the columns of `temp` into `dst`, which may
// be the memory that `source` views.
template <class Element>
void BoxBlur(Texture<Element> source, int width, int height, BoxBlurOutput<Element>* temp,
             BoxBlurOutput<Element>* dst, int blurRadius) {
    device::Launch<BoxBlurRowPass<Element>>(frame::RowLaunch(height), source, width, height, temp, blurRadius);
    device::Launch<BoxBlurColumnPass<Element>>(frame::ColumnLaunch(width), View<Element>(temp, source.size), width,
                                               height, dst, blurRadius);
}

}  // namespace vexlor
