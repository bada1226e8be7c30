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

// x / n for a sum x of at most n bytes (x <= 255 n) and n in 1..256, the windows of radii up to
// 127, as a multiply and a shift in 32 bits. With 2^(l-1) < n <= 2^l, the shift is s = 2 l + 8 and
// the multiplier M = ceil(2^s / n), whose excess e = M n - 2^s < n <= 2^l; x M / 2^s then exceeds
// x / n by x e / (n 2^s) < 255 2^(2l) / (n 2^s) < 1 / n, which never carries the quotient to the
// next integer, and x M <= 255 2^s + 255 n < 2^32 does not wrap (s <= 24). n = 0 gives 0.
inline constexpr uint32_t kMostMeanBytes = 256;

struct MeanReciprocal {
    uint32_t multiplier = 0, shift = 0;
};

VEXLOR_SHARED_CODE MeanReciprocal MeanReciprocalOf(uint32_t n) {
    if (n == 0) return {};
#if defined(__CUDA_ARCH__)
    const uint32_t l = n == 1 ? 0 : 32 - __clz(n - 1);
#else
    const uint32_t l = n == 1 ? 0 : 32 - __builtin_clz(n - 1);
#endif
    const uint32_t shift = 2 * l + 8;
    return {((1u << shift) + n - 1) / n, shift};
}

// The quotients of place values (a thread's or a row of lanes') by one reciprocal. One thread
// multiplies in 64 bits (the same product), which its loops on the CPU run faster.
__device__ __forceinline__ uint32_t DivideMean(uint32_t x, const MeanReciprocal& d) {
    return static_cast<uint32_t>(uint64_t{x} * d.multiplier >> d.shift);
}
template <class X>
__device__ __forceinline__ auto DivideMean(const X& x, const MeanReciprocal& d) {
    return x * d.multiplier >> d.shift;
}

// The reciprocals of a place's divisors, one per lane (one thread's on the GPU). A row of lanes that
// share one divisor, as neighbouring columns do away from a frame's sides, computes it once.
template <class N>
struct MeanReciprocals {
    N multiplier, shift;
};

VEXLOR_SHARED_CODE MeanReciprocals<uint32_t> MeanReciprocalsOf(uint32_t n) {
    const MeanReciprocal d = MeanReciprocalOf(n);
    return {d.multiplier, d.shift};
}

#if !defined(__CUDACC__)
__forceinline__ MeanReciprocals<Lanes<uint32_t>> MeanReciprocalsOf(const Lanes<uint32_t>& n) {
    if (All(n == n.lane[0])) {
        const MeanReciprocal d = MeanReciprocalOf(n.lane[0]);
        return {Lanes<uint32_t>(d.multiplier), Lanes<uint32_t>(d.shift)};
    }
    MeanReciprocals<Lanes<uint32_t>> reciprocals;
    for (int k = 0; k < kLaneCount; ++k) {
        const MeanReciprocal d = MeanReciprocalOf(n.lane[k]);
        reciprocals.multiplier.lane[k] = d.multiplier, reciprocals.shift.lane[k] = d.shift;
    }
    return reciprocals;
}
#endif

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
    // The reader of the window's trailing edge.
    __device__ __forceinline__ RowReader Trailing() const { return *this; }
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

// The reads and the writes of a column pass: position p of the place's column (or columns) at
// element line + p * width. The reader of the window's leading edge may fetch ahead of it.
template <class Element, class Place>
struct ColumnReader {
    Texture<Element> source;
    typename Place::Int line;
    int width;
    __device__ __forceinline__ ColumnReader(const Texture<Element>& source_, const typename Place::Int& line_,
                                            int width_, bool)
        : source(source_), line(line_), width(width_) {}
    __device__ __forceinline__ auto operator()(int p) const { return tex1Dfetch(source, line + p * width); }
};

template <class Output, class Place>
struct ColumnWriter {
    const Place& place;
    Output* dst;
    typename Place::Int line;
    int width;
    typename Place::Mask active;
    __device__ __forceinline__ ColumnWriter(const Place& place_, Output* dst_, const typename Place::Int& line_,
                                            int width_, const typename Place::Mask& active_)
        : place(place_), dst(dst_), line(line_), width(width_), active(active_) {}
    template <class Value>
    __device__ __forceinline__ void operator()(int x, const Value& value) const {
        place.Store(dst, line + x * width, value, active);
    }
};

#if !defined(__CUDACC__)
// A row of lanes walks 16 rows side by side, lane k its own row. Reading position p of every row
// would be a gather of 16 elements a row apart; instead the reader loads a block of 16 positions of
// each row (16 contiguous loads) and turns it once, and the writer collects a block of results,
// turns it back and stores each row's run contiguously. Elements outside the view read as 0, as
// tex1Dfetch has it. Packed pixels move as words, gray planes as bytes.
//
// The turns are shuffles of whole vectors: bytes in four rounds of interleaving, each row pairing
// with the row eight below (16 = 2^4), words in 8 x 8 quarters, each turned in three rounds.
// They are inlined, so that they run at the instruction-set level of the walker that calls them.

// out[j] lane k = element j of in[k], for the 16 x 16 block at `in`.
__forceinline__ void TurnBlock(const uint8_t* const (&in)[kLaneCount], Lanes<uint8_t> (&out)[kLaneCount]) {
    using Row = VectorOf<uint8_t>;
    Row v[kLaneCount];
    for (int k = 0; k < kLaneCount; ++k) std::memcpy(&v[k], in[k], sizeof v[k]);
    for (int round = 0; round < 4; ++round) {
        Row w[kLaneCount];
        for (int i = 0; i < kLaneCount / 2; ++i) {
            w[2 * i] = __builtin_shufflevector(v[i], v[i + 8], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
            w[2 * i + 1] =
                __builtin_shufflevector(v[i], v[i + 8], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
        }
        for (int k = 0; k < kLaneCount; ++k) v[k] = w[k];
    }
    for (int j = 0; j < kLaneCount; ++j) std::memcpy(out[j].lane, &v[j], sizeof v[j]);
}

__forceinline__ void TurnBlock(const uint32_t* const (&in)[kLaneCount], Lanes<uint32_t> (&out)[kLaneCount]) {
    typedef uint32_t Eight __attribute__((vector_size(32)));
    for (int rows = 0; rows < kLaneCount; rows += 8) {
        for (int columns = 0; columns < kLaneCount; columns += 8) {
            Eight r[8], t[8], u[8];
            for (int k = 0; k < 8; ++k) std::memcpy(&r[k], in[rows + k] + columns, sizeof r[k]);
            // Pairs of rows, then pairs of pairs, within each half; then the halves.
            for (int i = 0; i < 8; i += 2) {
                t[i] = __builtin_shufflevector(r[i], r[i + 1], 0, 8, 1, 9, 4, 12, 5, 13);
                t[i + 1] = __builtin_shufflevector(r[i], r[i + 1], 2, 10, 3, 11, 6, 14, 7, 15);
            }
            for (int i = 0; i < 8; i += 4) {
                for (int h = 0; h < 2; ++h) {
                    u[i + 2 * h] = __builtin_shufflevector(t[i + h], t[i + h + 2], 0, 1, 8, 9, 4, 5, 12, 13);
                    u[i + 2 * h + 1] = __builtin_shufflevector(t[i + h], t[i + h + 2], 2, 3, 10, 11, 6, 7, 14, 15);
                }
            }
            for (int j = 0; j < 4; ++j) {
                const Eight low = __builtin_shufflevector(u[j], u[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
                const Eight high = __builtin_shufflevector(u[j], u[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
                std::memcpy(out[columns + j].lane + rows, &low, sizeof low);
                std::memcpy(out[columns + j + 4].lane + rows, &high, sizeof high);
            }
        }
    }
}

// Packed pixels move as words, gray planes as bytes.
template <class Element>
struct LaneWord {
    using Type = Element;
};
template <>
struct LaneWord<uchar4> {
    using Type = uint32_t;
};

// Whether the lanes' rows, which start at `first` a row apart, are shorter than a block.
__forceinline__ bool ShorterThanABlock(const Lanes<int>& first) {
    return int64_t{first.lane[1]} - first.lane[0] < kLaneCount;
}

// Positions of the lanes' rows read a block at a time. The reader of the window's leading edge keeps
// its last few blocks, so that the trailing edge's reader (Trailing) takes them from it rather than
// loading and turning them again, unless the window is wider than they are.
template <class Element>
struct LaneRowReader {
    using Word = typename LaneWord<Element>::Type;
    static constexpr int kBlocksKept = 4;
    const Word* data;
    uint32_t bound;
    Lanes<int> first;
    // The first and the last block read: the last kBlocksKept of them are kept.
    int oldest = -1, newest = -1;
    Lanes<Word> kept[kBlocksKept][kLaneCount];

    // Rows shorter than a block (a narrow frame): each position is read lane by lane, since a block
    // would load and turn kLaneCount elements of every row for each one used.
    bool narrow;
    Lanes<Word> gathered;

    __forceinline__ LaneRowReader(const Texture<Element>& source, const Lanes<int>& first_)
        : data(reinterpret_cast<const Word*>(source.data)), bound(Bound(source)), first(first_),
          narrow(ShorterThanABlock(first_)) {}

    // Elements outside the view read as 0, as in a block.
    __forceinline__ void Gather(int p, Lanes<Word>& value) const {
        for (int k = 0; k < kLaneCount; ++k) {
            const int64_t index = int64_t{first.lane[k]} + p;
            value.lane[k] = index >= 0 && index < bound ? data[index] : Word{0};
        }
    }

    __forceinline__ auto operator()(int p) { return AsElements(At(p)); }

    static __forceinline__ auto AsElements(const Lanes<Word>& words) {
        if constexpr (std::is_same_v<Element, uchar4>) {
            return Unpack(words);
        } else {
            return words;
        }
    }

    __forceinline__ Lanes<Word> (&Block(int start))[kLaneCount] { return kept[start / kLaneCount % kBlocksKept]; }
    __forceinline__ const Lanes<Word> (&Block(int start) const)[kLaneCount] {
        return kept[start / kLaneCount % kBlocksKept];
    }
    __forceinline__ bool Keeps(int start) const {
        return start >= oldest && start <= newest && newest - start < kBlocksKept * kLaneCount;
    }

    // The leading edge reads its positions in increasing order.
    __forceinline__ const Lanes<Word>& At(int p) {
        if (narrow) {
            Gather(p, gathered);
            return gathered;
        }
        const int start = p & ~(kLaneCount - 1);
        if (start != newest) {
            if (oldest < 0) oldest = start;
            newest = start;
            Fill(start, Block(start));
        }
        return Block(start)[p - start];
    }

    __forceinline__ void Fill(int start, Lanes<Word> (&tile)[kLaneCount]) const {
        const Word* rows[kLaneCount];
        Word edge[kLaneCount][kLaneCount];
        // Every row's block inside the view, the common case: one test for all of them. An index
        // that wraps is an inactive lane's, whose elements inside the view are read and not used.
        const Lanes<uint32_t> at = As<uint32_t>(first + start);
        if (bound >= kLaneCount && All(at <= bound - kLaneCount)) {
            for (int k = 0; k < kLaneCount; ++k) rows[k] = data + at.lane[k];
        } else {
            for (int k = 0; k < kLaneCount; ++k) {
                const int64_t row = int64_t{first.lane[k]} + start;
                if (row >= 0 && row + kLaneCount <= bound) {
                    rows[k] = data + row;
                } else {
                    for (int j = 0; j < kLaneCount; ++j) {
                        const int64_t index = row + j;
                        edge[k][j] = index >= 0 && index < bound ? data[index] : Word{0};
                    }
                    rows[k] = edge[k];
                }
            }
        }
        TurnBlock(rows, tile);
    }

    struct TrailingReader {
        const LaneRowReader& leading;
        int block = -1;
        Lanes<Word> tile[kLaneCount];

        __forceinline__ explicit TrailingReader(const LaneRowReader& leading_) : leading(leading_) {}

        __forceinline__ auto operator()(int p) {
            if (leading.narrow) {
                leading.Gather(p, tile[0]);
                return AsElements(tile[0]);
            }
            const int start = p & ~(kLaneCount - 1);
            if (leading.Keeps(start)) return AsElements(leading.Block(start)[p - start]);
            if (start != block) {
                block = start;
                leading.Fill(start, tile);
            }
            return AsElements(tile[p - start]);
        }
    };

    // The reader of the trailing edge, which reads positions the leading edge has read, in
    // increasing order.
    __forceinline__ TrailingReader Trailing() const { return TrailingReader(*this); }
};

template <class Element>
struct RowReader<Element, LanePlace> : LaneRowReader<Element> {
    using LaneRowReader<Element>::LaneRowReader;
};

// The means of the lanes' rows stored a block at a time: each active row's run [low, high] of the
// block, at the end of the block and at Flush.
template <class Word>
struct LaneRowWriter {
    Word* dst;
    Lanes<int> first;
    Lanes<bool> active;
    int block = -1, low = 0, high = 0;
    Lanes<Word> tile[kLaneCount];

    // Rows shorter than a block: each mean is stored lane by lane.
    bool narrow;

    __forceinline__ LaneRowWriter(const LanePlace& place, Word* dst_, const Lanes<int>& first_,
                                  const Lanes<bool>& active_)
        : dst(dst_), first(first_), narrow(ShorterThanABlock(first_)) {
        for (int k = 0; k < kLaneCount; ++k) active.lane[k] = static_cast<uint32_t>(k) < place.count && active_.lane[k];
    }

    template <class Value>
    __forceinline__ void operator()(int x, const Value& value) {
        if (narrow) {
            const Lanes<Word> words = As<Word>(value);
            for (int k = 0; k < kLaneCount; ++k)
                if (active.lane[k]) dst[first.lane[k] + x] = words.lane[k];
            return;
        }
        const int start = x & ~(kLaneCount - 1);
        if (start != block) {
            Flush();
            block = start, low = x;
        }
        tile[x - start] = As<Word>(value);
        high = x;
    }

    __forceinline__ void Flush() {
        if (block < 0) return;
        const Word* columns[kLaneCount];
        for (int j = 0; j < kLaneCount; ++j) columns[j] = tile[j].lane;
        Lanes<Word> rows[kLaneCount];
        TurnBlock(columns, rows);
        if (low == block && high == block + kLaneCount - 1) {
            for (int k = 0; k < kLaneCount; ++k) {
                if (active.lane[k]) std::memcpy(dst + first.lane[k] + block, rows[k].lane, sizeof rows[k].lane);
            }
        } else {
            const size_t bytes = static_cast<size_t>(high - low + 1) * sizeof(Word);
            for (int k = 0; k < kLaneCount; ++k) {
                if (active.lane[k]) std::memcpy(dst + first.lane[k] + low, rows[k].lane + (low - block), bytes);
            }
        }
        block = -1;
    }
};

// A row of lanes walks 16 neighbouring columns, whose elements at a position lie side by side: one
// load or store where they are inside the view (and all lanes store), lane by lane otherwise. The
// leading reader fetches the rows it will read some steps ahead, which lie a row apart and which
// the processor would not fetch ahead by itself.
template <class Word, class Element>
struct LaneColumnReader {
    static constexpr int kRowsAhead = 8;
    Texture<Element> source;
    Lanes<int> line;
    int width;
    int first;
    bool consecutive, fetchAhead;

    __forceinline__ LaneColumnReader(const Texture<Element>& source_, const Lanes<int>& line_, int width_,
                                     bool fetchAhead_)
        : source(source_), line(line_), width(width_), first(line_.lane[0]), consecutive(Consecutive(line_)),
          fetchAhead(fetchAhead_) {}

    __forceinline__ Lanes<Word> At(int p) const {
        const Word* data = reinterpret_cast<const Word*>(source.data);
        const int64_t at = int64_t{first} + int64_t{p} * width;
        if (consecutive && at >= 0 && at + kLaneCount <= Bound(source)) {
            if (fetchAhead) __builtin_prefetch(data + at + int64_t{kRowsAhead} * width);
            Lanes<Word> value;
            std::memcpy(value.lane, data + at, sizeof value.lane);
            return value;
        }
        return tex1Dfetch(Texture<Word>{data, source.size}, line + p * width);
    }
};

template <>
struct ColumnReader<uint32_t, LanePlace> : LaneColumnReader<uint32_t, uint32_t> {
    using LaneColumnReader::LaneColumnReader;
    __forceinline__ Lanes<uint32_t> operator()(int p) const { return At(p); }
};

template <>
struct ColumnReader<uchar4, LanePlace> : LaneColumnReader<uint32_t, uchar4> {
    using LaneColumnReader::LaneColumnReader;
    __forceinline__ Lanes<uchar4> operator()(int p) const { return Unpack(At(p)); }
};

template <>
struct ColumnReader<unsigned char, LanePlace> : LaneColumnReader<uint8_t, unsigned char> {
    using LaneColumnReader::LaneColumnReader;
    __forceinline__ Lanes<uint8_t> operator()(int p) const { return At(p); }
};

template <class Output>
struct ColumnWriter<Output, LanePlace> {
    const LanePlace& place;
    Output* dst;
    Lanes<int> line;
    int width;
    Lanes<bool> active;
    bool whole;

    __forceinline__ ColumnWriter(const LanePlace& place_, Output* dst_, const Lanes<int>& line_, int width_,
                                 const Lanes<bool>& active_)
        : place(place_), dst(dst_), line(line_), width(width_), active(active_),
          whole(place_.count == kLaneCount && All(active_) && Consecutive(line_)) {}

    template <class Value>
    __forceinline__ void operator()(int x, const Value& value) const {
        if (whole) {
            const Lanes<Output> row = As<Output>(value);
            std::memcpy(dst + line.lane[0] + int64_t{x} * width, row.lane, sizeof row.lane);
        } else {
            place.Store(dst, line + x * width, value, active);
        }
    }
};

template <>
struct RowWriter<uint32_t, LanePlace> : LaneRowWriter<uint32_t> {
    using LaneRowWriter::LaneRowWriter;
};

template <>
struct RowWriter<uint8_t, LanePlace> : LaneRowWriter<uint8_t> {
    using LaneRowWriter::LaneRowWriter;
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
    __device__ __forceinline__ auto Mean(const MeanReciprocal& count) const {
        return Pack(DivideMean(c0, count), DivideMean(c1, count), DivideMean(c2, count));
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
    __device__ __forceinline__ auto Mean(const MeanReciprocal& count) const {
        return As<Output>(DivideMean(c, count));
    }
};

template <class Element>
using BoxBlurOutput = typename BoxSum<Element, ThreadPlace>::Output;

// Blurs positions [begin, end) of one line of `length` elements in each active lane with radius R,
// reading the positions entering the window as ahead(p) and those leaving it as behind(p) (two
// readers, each walking forward), and writing the mean of x as write(x, mean). The length, radius
// and segment are the same in every lane. Windows of up to 256 bytes divide in 32 bits, at the
// ends of the line too.
template <class Element, class Place, class Ahead, class Behind, class Write>
__device__ __forceinline__ void BoxBlurSegment(int length, int radius, int begin, int end, Ahead& ahead,
                                               Behind& behind, Write& write) {
    BoxSum<Element, Place> sum;
    auto slide = [&](auto edgeDivisor, const auto& window) VEXLOR_INLINE_LAMBDA {
        SlideSegment(
            length, radius, begin, end, [&](int p) VEXLOR_INLINE_LAMBDA { sum.Add(ahead(p)); },
            [&](int p) VEXLOR_INLINE_LAMBDA { sum.Subtract(behind(p)); },
            [&](int x, uint32_t count) VEXLOR_INLINE_LAMBDA { write(x, sum.Mean(edgeDivisor(count))); },
            [&](int x) VEXLOR_INLINE_LAMBDA { write(x, sum.Mean(window)); });
    };
    const auto window = static_cast<uint32_t>(2 * radius + 1);
    if (window <= kMostMeanBytes) {
        slide([](uint32_t count) VEXLOR_INLINE_LAMBDA { return MeanReciprocalOf(count); }, MeanReciprocalOf(window));
    } else {
        slide([](uint32_t count) VEXLOR_INLINE_LAMBDA { return count; }, ExactReciprocalOf(window));
    }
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
            RowReader<Element, Place> ahead(source, line * width);
            auto behind = ahead.Trailing();
            RowWriter<BoxBlurOutput<Element>, Place> write(place, dst, line * width, active);
            BoxBlurSegment<Element, Place>(length, radius, begin, end, ahead, behind, write);
            write.Flush();
        } else {
            ColumnReader<Element, Place> ahead(source, line, width, true), behind(source, line, width, false);
            ColumnWriter<BoxBlurOutput<Element>, Place> write(place, dst, line, width, active);
            BoxBlurSegment<Element, Place>(length, radius, begin, end, ahead, behind, write);
        }
    }
};

template <class Element>
using BoxBlurRowPass = BoxBlurPass<Element, BoxBlurAlong::kRows>;
template <class Element>
using BoxBlurColumnPass = BoxBlurPass<Element, BoxBlurAlong::kColumns>;

// Launches a line pass over `lines` lines cut into `segments`. On the CPU the lanes of a row walk
// neighbouring lines side by side; where there are few lines, most lanes would idle: a thread then
// walks its segment alone.
template <class Pass, class... Args>
void LaunchLinePass(int lines, const LineSegments& segments, Args... args) {
    constexpr int kFewLines = 256;
    if (lines < kFewLines) {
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
    LaunchLinePass<BoxBlurRowPass<Element>>(height, rows, source, width, height, temp, blurRadius);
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
