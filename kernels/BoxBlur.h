// The separable box blur: a horizontal pass along the rows, then a vertical pass along the
// columns. Each line is cut into segments, and a thread blurs a segment: it seeds the window sum of
// the segment's first position, then keeps a running sum, so a pixel costs one addition and at most
// one subtraction per channel whatever the radius. The sums are exact integers, so the segments'
// results do not depend on where the line is cut. Near the edges the window is cut to the pixels
// that exist and the mean is taken over those.
//
// The colour family averages bytes 0, 1 and 2 of packed pixels (byte 3 is written as 0); the gray
// family averages gray planes. Neither pass may write the buffer it reads.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// x / n as a multiply by a 32-bit reciprocal and a shift, exact for every 0 <= x < 2^31 and every
// n >= 1 (n = 0 gives 0, as the guarded division does). With 2^k < n <= 2^(k+1), the reciprocal
// is M = ceil(2^(32+k) / n) < 2^32 and its excess e = M n - 2^(32+k) < n; x M / 2^(32+k) then
// exceeds x / n by x e / (n 2^(32+k)) < 1 / n, which never carries the quotient to the next
// integer. Dividing by a window size the running sums reach in the middle of a line.
struct ExactReciprocal {
    uint32_t multiplier = 0, shift = 0;
};

VEXLOR_SHARED_CODE ExactReciprocal ExactReciprocalOf(uint32_t n) {
    if (n <= 1) return {n == 1 ? 0x80000000u : 0u, 31};
#if defined(__CUDA_ARCH__)
    const uint32_t k = 31 - __clz(n - 1);
#else
    const uint32_t k = 31 - __builtin_clz(n - 1);
#endif
    const uint32_t shift = 32 + k;
    return {static_cast<uint32_t>(((uint64_t{1} << shift) + n - 1) / n), shift};
}

VEXLOR_SHARED_CODE uint32_t DivideExactly(uint32_t x, uint32_t multiplier, uint32_t shift) {
    return static_cast<uint32_t>(uint64_t{x} * multiplier >> shift);
}

// The quotients of place values (a thread's or a row of lanes') by one reciprocal.
template <class X>
__device__ __forceinline__ auto DivideExactly(const X& x, const ExactReciprocal& d) {
    return Lanewise([d](uint32_t v) { return DivideExactly(v, d.multiplier, d.shift); }, x);
}

// How the lines of a pass are cut: segments of `length` positions (the last of a line may be
// shorter), `count` to a line.
struct LineSegments {
    int length, count;
};

// Lines of `length` cut every `segment` positions.
inline LineSegments SegmentsOfLength(int length, int segment) {
    if (length <= 0 || segment <= 0) return {1, 0};
    return {segment, static_cast<int>((int64_t{length} + segment - 1) / segment)};
}

// The GPU's segments: a pass has a thread per 64 pixels of the frame whatever its shape.
inline constexpr int kDeviceSegment = 64;

// How a backend cuts `lines` lines of `length` for a blur of `radius`. On the GPU every 64
// positions are a segment. On the CPU, whose cores run far fewer threads, a line stays whole where
// there are enough lines to share among them, and is otherwise cut into segments long enough that
// seeding a window costs a sixteenth of walking the segment at most.
inline LineSegments SegmentsOf(int length, int lines, int radius) {
#if defined(__CUDACC__)
    static_cast<void>(lines), static_cast<void>(radius);
    return SegmentsOfLength(length, kDeviceSegment);
#else
    if (const int cut = device::testing::LineCut(); cut > 0) return SegmentsOfLength(length, cut);
    constexpr int64_t kLinesEnough = 1024, kThreadsWanted = 16384;
    if (lines >= kLinesEnough || lines <= 0 || length <= 0) return SegmentsOfLength(length, length);
    const int64_t perLine = (kThreadsWanted + lines - 1) / lines;
    const int64_t window = 2 * int64_t{radius < 0 ? 0 : radius} + 1;
    const int64_t segment = std::max({(length + perLine - 1) / perLine, int64_t{kDeviceSegment}, 16 * window});
    return SegmentsOfLength(length, static_cast<int>(std::min<int64_t>(segment, length)));
#endif
}

// A thread for every segment of every line: the line is the thread's place along the grid's rows
// (neighbouring threads walk neighbouring lines), the segment its row of the grid, counted across
// the grid's layers past 65535.
inline LaunchShape SegmentLaunch(int lines, const LineSegments& segments) {
    const int64_t count = segments.count < 1 ? 1 : segments.count;
    const int64_t layers = (count + 65534) / 65535;
    return {dim3(static_cast<unsigned>((int64_t{lines} + kBlockThreads - 1) / kBlockThreads),
                 static_cast<unsigned>((count + layers - 1) / layers), static_cast<unsigned>(layers)),
            dim3(kBlockThreads)};
}

// The segment of the running thread or row of lanes under a segment launch: the same in every lane.
__device__ __forceinline__ int SegmentIndex(const ThreadPlace&) {
    const uint3 position = GridPosition();
    return static_cast<int>(position.y + gridDim.y * position.z);
}
#if !defined(__CUDACC__)
__forceinline__ int SegmentIndex(const LanePlace& place) { return static_cast<int>(place.y + gridDim.y * place.z); }
#endif

// Walks positions [begin, end) of a line of `length` with a running sum over the window x - radius
// .. x + radius cut to the line, 2 radius + 1 <= length: seeds the window of `begin` with add(p),
// then adds and subtracts as the window moves. Each position is emitted once, with the size of its
// window where that changes (emitEdge(x, count)), and as emitMiddle(x) where the window is whole.
template <class Add, class Subtract, class EmitEdge, class EmitMiddle>
__device__ __forceinline__ void SlideSegment(int length, int radius, int begin, int end, Add add, Subtract subtract,
                                             EmitEdge emitEdge, EmitMiddle emitMiddle) {
    if (begin >= end) return;
    const int first = begin > radius ? begin - radius : 0;
    const int last = begin + radius < length ? begin + radius : length - 1;
    for (int p = first; p <= last; ++p) add(p);
    if (last - first == 2 * radius) {
        emitMiddle(begin);
    } else {
        emitEdge(begin, static_cast<uint32_t>(last - first + 1));
    }
    int x = begin + 1;
    for (const int grown = end < radius + 1 ? end : radius + 1; x < grown; ++x) {
        add(x + radius);
        emitEdge(x, static_cast<uint32_t>(x + radius + 1));
    }
    for (const int whole = end < length - radius ? end : length - radius; x < whole; ++x) {
        add(x + radius);
        subtract(x - radius - 1);
        emitMiddle(x);
    }
    for (; x < end; ++x) {
        subtract(x - radius - 1);
        emitEdge(x, static_cast<uint32_t>(length - x + radius));
    }
}

// The reads and the writes of a row pass: position p of the place's row (or rows) at element
// first + p, read and written in increasing order. One thread reads and stores element by element.
template <class Element, class Place>
struct RowReader {
    Texture<Element> source;
    typename Place::Int first;
    __device__ __forceinline__ RowReader(const Texture<Element>& source_, const typename Place::Int& first_)
        : source(source_), first(first_) {}
    __device__ __forceinline__ auto operator()(int p) { return tex1Dfetch(source, first + p); }
};

template <class Output, class Place>
struct RowWriter {
    const Place& place;
    Output* dst;
    typename Place::Int first;
    typename Place::Mask active;
    __device__ __forceinline__ RowWriter(const Place& place_, Output* dst_, const typename Place::Int& first_,
                                         const typename Place::Mask& active_)
        : place(place_), dst(dst_), first(first_), active(active_) {}
    template <class Value>
    __device__ __forceinline__ void operator()(int x, const Value& value) {
        place.Store(dst, first + x, value, active);
    }
    __device__ __forceinline__ void Flush() {}
};

#if !defined(__CUDACC__)
// A row of lanes walks 16 rows side by side, lane k its own row. Reading position p of every row
// would be a gather of 16 elements a row apart; instead the reader loads a block of 16 positions of
// each row (16 contiguous loads) and transposes it once, and the writer gathers a block of results
// and stores each row's run contiguously. Elements outside the view read as 0, as tex1Dfetch has it.
template <>
struct RowReader<uchar4, LanePlace> {
    const uint32_t* data;
    uint32_t bound;
    Lanes<int> first;
    int block = -1;
    Lanes<uint32_t> tile[kLaneCount];

    __forceinline__ RowReader(const Texture<uchar4>& source, const Lanes<int>& first_)
        : data(reinterpret_cast<const uint32_t*>(source.data)), bound(Bound(source)), first(first_) {}

    __forceinline__ Lanes<uchar4> operator()(int p) {
        const int start = p & ~(kLaneCount - 1);
        if (start != block) Fill(start);
        return Unpack(tile[p - start]);
    }

    __attribute__((noinline)) void Fill(int start) {
        block = start;
        uint32_t rows[kLaneCount][kLaneCount];
        for (int k = 0; k < kLaneCount; ++k) {
            const int64_t at = int64_t{first.lane[k]} + start;
            if (at >= 0 && at + kLaneCount <= bound) {
                std::memcpy(rows[k], data + at, sizeof rows[k]);
            } else {
                for (int j = 0; j < kLaneCount; ++j) {
                    const int64_t index = at + j;
                    rows[k][j] = index >= 0 && index < bound ? data[index] : 0u;
                }
            }
        }
        for (int j = 0; j < kLaneCount; ++j)
            for (int k = 0; k < kLaneCount; ++k) tile[j].lane[k] = rows[k][j];
    }
};

template <>
struct RowWriter<uint32_t, LanePlace> {
    uint32_t* dst;
    Lanes<int> first;
    Lanes<bool> active;
    int block = -1, low = 0, high = 0;
    Lanes<uint32_t> tile[kLaneCount];

    __forceinline__ RowWriter(const LanePlace& place, uint32_t* dst_, const Lanes<int>& first_,
                              const Lanes<bool>& active_)
        : dst(dst_), first(first_) {
        for (int k = 0; k < kLaneCount; ++k) active.lane[k] = static_cast<uint32_t>(k) < place.count && active_.lane[k];
    }

    template <class Value>
    __forceinline__ void operator()(int x, const Value& value) {
        const int start = x & ~(kLaneCount - 1);
        if (start != block) {
            Flush();
            block = start, low = x;
        }
        tile[x - start] = As<uint32_t>(value);
        high = x;
    }

    // Stores the block's run [low, high] of every active row.
    __attribute__((noinline)) void Flush() {
        if (block < 0) return;
        uint32_t rows[kLaneCount][kLaneCount];
        for (int j = 0; j < kLaneCount; ++j)
            for (int k = 0; k < kLaneCount; ++k) rows[k][j] = tile[j].lane[k];
        const size_t bytes = static_cast<size_t>(high - low + 1) * sizeof(uint32_t);
        for (int k = 0; k < kLaneCount; ++k) {
            if (active.lane[k]) std::memcpy(dst + first.lane[k] + low, rows[k] + (low - block), bytes);
        }
        block = -1;
    }
};
#endif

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
    __device__ __forceinline__ auto Mean(const ExactReciprocal& count) const {
        return Pack(DivideExactly(c0, count), DivideExactly(c1, count), DivideExactly(c2, count));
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
    __device__ __forceinline__ auto Mean(const ExactReciprocal& count) const {
        return As<Output>(DivideExactly(c, count));
    }
};

template <class Element>
using BoxBlurOutput = typename BoxSum<Element, ThreadPlace>::Output;

// Blurs positions [begin, end) of one line of `length` elements in each active lane with radius R,
// reading the positions entering the window as ahead(p) and those leaving it as behind(p) (two
// readers, each walking forward), and writing the mean of x as write(x, mean). The length, radius
// and segment are the same in every lane.
template <class Element, class Place, class Ahead, class Behind, class Write>
__device__ __forceinline__ void BoxBlurSegment(int length, int radius, int begin, int end, Ahead& ahead,
                                               Behind& behind, Write& write) {
    BoxSum<Element, Place> sum;
    const ExactReciprocal window = ExactReciprocalOf(static_cast<uint32_t>(2 * radius + 1));
    SlideSegment(
        length, radius, begin, end, [&](int p) VEXLOR_INLINE_LAMBDA { sum.Add(ahead(p)); },
        [&](int p) VEXLOR_INLINE_LAMBDA { sum.Subtract(behind(p)); },
        [&](int x, uint32_t count) VEXLOR_INLINE_LAMBDA { write(x, sum.Mean(count)); },
        [&](int x) VEXLOR_INLINE_LAMBDA { write(x, sum.Mean(window)); });
}

enum class BoxBlurAlong { kRows, kColumns };

// One pass, lane-generic, under a segment launch: thread t blurs its segment of row t of `source`
// into `dst` (or of column t, the lanes walking neighbouring columns down together).
template <class Element, BoxBlurAlong Along>
struct BoxBlurPass {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<Element> source, int width, int height,
                                               BoxBlurOutput<Element>* dst, int blurRadius,
                                               LineSegments segments) const {
        constexpr bool kRows = Along == BoxBlurAlong::kRows;
        const auto line = place.LineIndex();
        const auto active = line < (kRows ? height : width);
        const int segment = SegmentIndex(place);
        if (!Any(active) || segment >= segments.count) return;
        const int length = kRows ? width : height;
        const int begin = segment * segments.length;
        const int end = length - begin < segments.length ? length : begin + segments.length;
        const int radius = BoxBlurRadius(width, height, blurRadius);
        if constexpr (kRows) {
            RowReader<Element, Place> ahead(source, line * width), behind(source, line * width);
            RowWriter<BoxBlurOutput<Element>, Place> write(place, dst, line * width, active);
            BoxBlurSegment<Element, Place>(length, radius, begin, end, ahead, behind, write);
            write.Flush();
        } else {
            auto read = [&](int p) VEXLOR_INLINE_LAMBDA { return tex1Dfetch(source, line + p * width); };
            auto write = [&](int x, const auto& mean) VEXLOR_INLINE_LAMBDA {
                place.Store(dst, line + x * width, mean, active);
            };
            BoxBlurSegment<Element, Place>(length, radius, begin, end, read, read, write);
        }
    }
};

template <class Element>
using BoxBlurRowPass = BoxBlurPass<Element, BoxBlurAlong::kRows>;
template <class Element>
using BoxBlurColumnPass = BoxBlurPass<Element, BoxBlurAlong::kColumns>;

// Launches a line pass over `lines` lines cut into `segments`. On the CPU the lanes of a row walk
// neighbouring lines side by side; where there are few lines, most lanes would idle, and where the
// lines are rows of a gray plane, the lanes would gather bytes slower than one thread reads them: a
// thread then walks its segment alone.
template <class Pass, bool kGathersBytes = false, class... Args>
void LaunchLinePass(int lines, const LineSegments& segments, Args... args) {
    constexpr int kFewLines = 256;
    if (kGathersBytes || lines < kFewLines) {
        device::LaunchThreads<Pass>(SegmentLaunch(lines, segments), args..., segments);
    } else {
        device::LaunchLanes<Pass>(SegmentLaunch(lines, segments), args..., segments);
    }
}

// Both passes: the rows of `source` into `temp`, then the columns of `temp` into `dst`, which may
// be the memory that `source` views, with the rows and the columns cut as given (the result is the
// same for every cut).
template <class Element>
void BoxBlur(Texture<Element> source, int width, int height, BoxBlurOutput<Element>* temp,
             BoxBlurOutput<Element>* dst, int blurRadius, const LineSegments& rows, const LineSegments& columns) {
    constexpr bool kBytes = !std::is_same_v<Element, uchar4>;
    LaunchLinePass<BoxBlurRowPass<Element>, kBytes>(height, rows, source, width, height, temp, blurRadius);
    LaunchLinePass<BoxBlurColumnPass<Element>>(width, columns, View<Element>(temp, source.size), width, height, dst,
                                               blurRadius);
}

// Both passes with the lines cut as the backend prefers.
template <class Element>
void BoxBlur(Texture<Element> source, int width, int height, BoxBlurOutput<Element>* temp,
             BoxBlurOutput<Element>* dst, int blurRadius) {
    const int radius = BoxBlurRadius(width, height, blurRadius);
    BoxBlur(source, width, height, temp, dst, blurRadius, SegmentsOf(width, height, radius),
            SegmentsOf(height, width, radius));
}

}  // namespace vexlor
