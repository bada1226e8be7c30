// The separable box blur: a horizontal pass with one thread per row, then a vertical pass with one
// thread per column. Each keeps a running sum, so a pixel costs one addition and at most one
// subtraction per channel whatever the radius. Near the edges the window is cut to the pixels
// that exist and the mean is taken over those.
//
// The colour family averages bytes 0, 1 and 2 of packed pixels (byte 3 is written as 0); the gray
// family averages gray planes. Neither pass may write the buffer it reads.
#pragma once

#include <cstdint>
#include <type_traits>

#include "language/Kernel.h"
#include "runtime/Device.h"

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

// Running sums of one element type at a place (language/Lanes.h), and what a mean of them is
// written as.
template <class Element, class Place>
struct BoxSum;

template <class Place>
struct BoxSum<uchar4, Place> {
    using Output = uint32_t;
    using Sum = typename Place::template Value<uint32_t>;
    Sum c0 = 0u, c1 = 0u, c2 = 0u;
    template <class Pixel>
    __device__ __forceinline__ void Add(const Pixel& p) {
        c0 += p.x, c1 += p.y, c2 += p.z;
    }
    template <class Pixel>
    __device__ __forceinline__ void Subtract(const Pixel& p) {
        c0 -= p.x, c1 -= p.y, c2 -= p.z;
    }
    __device__ __forceinline__ auto Mean(uint32_t count) const {
        return Pack(GuardedDivide(c0, count), GuardedDivide(c1, count), GuardedDivide(c2, count));
    }
};

template <class Place>
struct BoxSum<unsigned char, Place> {
    using Output = uint8_t;
    using Sum = typename Place::template Value<uint32_t>;
    Sum c = 0u;
    template <class Value>
    __device__ __forceinline__ void Add(const Value& p) {
        c += p;
    }
    template <class Value>
    __device__ __forceinline__ void Subtract(const Value& p) {
        c -= p;
    }
    __device__ __forceinline__ auto Mean(uint32_t count) const { return As<Output>(GuardedDivide(c, count)); }
};

template <class Element>
using BoxBlurOutput = typename BoxSum<Element, ThreadPlace>::Output;

// Blurs one line of `length` elements in each active lane, position p at element first + p *
// stride, with radius R. The length and radius are the same in every lane.
template <class Element, class Place, class First, class Mask>
__device__ __forceinline__ void BoxBlurLine(const Place& place, const Texture<Element>& source,
                                            BoxBlurOutput<Element>* dst, const First& first, int stride, int length,
                                            int radius, const Mask& active) {
    // A frame with no rows or no columns has empty lines, with nothing to emit.
    if (length <= 0) return;
    BoxSum<Element, Place> sum;
    auto at = [&](int position) VEXLOR_INLINE_LAMBDA { return first + position * stride; };
    for (int p = 0; p <= radius; ++p) sum.Add(tex1Dfetch(source, at(p)));
    place.Store(dst, at(0), sum.Mean(radius + 1), active);
    for (int x = 1; x <= radius; ++x) {
        sum.Add(tex1Dfetch(source, at(x + radius)));
        place.Store(dst, at(x), sum.Mean(x + radius + 1), active);
    }
    for (int x = radius + 1; x <= length - radius - 1; ++x) {
        sum.Add(tex1Dfetch(source, at(x + radius)));
        sum.Subtract(tex1Dfetch(source, at(x - radius - 1)));
        place.Store(dst, at(x), sum.Mean(2 * radius + 1), active);
    }
    for (int x = length - radius; x < length; ++x) {
        sum.Subtract(tex1Dfetch(source, at(x - radius - 1)));
        place.Store(dst, at(x), sum.Mean(length - x + radius), active);
    }
}

enum class BoxBlurAlong { kRows, kColumns };

// One pass, lane-generic: under a row launch thread t blurs row t of `source` into `dst`; under a
// column launch, column t, the lanes walking neighbouring columns down together.
template <class Element, BoxBlurAlong Along>
struct BoxBlurPass {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<Element> source, int width, int height,
                                               BoxBlurOutput<Element>* dst, int blurRadius) const {
        constexpr bool kRows = Along == BoxBlurAlong::kRows;
        const auto line = place.LineIndex();
        const auto active = line < (kRows ? height : width);
        if (!Any(active)) return;
        BoxBlurLine(place, source, dst, kRows ? line * width : line, kRows ? 1 : width, kRows ? width : height,
                    BoxBlurRadius(width, height, blurRadius), active);
    }
};

template <class Element>
using BoxBlurRowPass = BoxBlurPass<Element, BoxBlurAlong::kRows>;
template <class Element>
using BoxBlurColumnPass = BoxBlurPass<Element, BoxBlurAlong::kColumns>;

// Both passes: the rows of `source` into `temp`, then the columns of `temp` into `dst`, which may
// be the memory that `source` views.
template <class Element>
void BoxBlur(Texture<Element> source, int width, int height, BoxBlurOutput<Element>* temp,
             BoxBlurOutput<Element>* dst, int blurRadius) {
    // Lanes a row apart gather: packed pixels as fast as one thread reads them, bytes slower, so
    // the rows of a gray plane run one thread at a time.
    if constexpr (std::is_same_v<Element, uchar4>) {
        device::LaunchLanes<BoxBlurRowPass<Element>>(frame::RowLaunch(height), source, width, height, temp, blurRadius);
    } else {
        device::LaunchThreads<BoxBlurRowPass<Element>>(frame::RowLaunch(height), source, width, height, temp,
                                                       blurRadius);
    }
    device::LaunchLanes<BoxBlurColumnPass<Element>>(frame::ColumnLaunch(width), View<Element>(temp, source.size),
                                                    width, height, dst, blurRadius);
}

}  // namespace vexlor
