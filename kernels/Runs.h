// Runs of consecutive pixels: where the lanes of a place read pixels that follow each other in one
// row, the body reads them as one run, without the lanes' own indices and clamps.
#pragma once

#include <algorithm>
#include <cstdint>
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

// The elements at the threads' indices base + offset, as tex1Dfetch reads them (the sum wraps
// around in 32 bits); for a place whose indices lie close together (the samples of neighbouring
// pixels on lines through them, scaled by at most one), without a gather.
__device__ __forceinline__ uint32_t ReadNear(const Texture<uint32_t>& texture, int offset, int base) {
    return tex1Dfetch(texture, WrappingSum(offset, base));
}

// ReadNear at several bases with the same offsets (the same sample of pixels in several rows) where
// it needs no gather: false, with nothing read, where a row of lanes would gather at any of them.
// A loop of such reads that stops at the first false and goes on with ReadNear keeps the gathers
// out of its own body (on the CPU, its sums then stay in their registers). Always true on one
// thread.
template <int Rows, class Offset, class Base, class Value>
__device__ __forceinline__ bool ReadNearInOneLoad(const Texture<uint32_t>& texture, const Offset& offset,
                                                  const Base (&bases)[Rows], Value (&values)[Rows]) {
    for (int r = 0; r < Rows; ++r) values[r] = tex1Dfetch(texture, WrappingSum(offset, bases[r]));
    return true;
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

// A half row of lanes: eight elements, one AVX2 register.
inline constexpr int kNearSpan = kLaneCount / 2;
static_assert(kNearSpan == 8, "a half row of lanes is eight elements");
typedef uint32_t NearSpan __attribute__((vector_size(kNearSpan * sizeof(uint32_t))));

// A row of lanes' offsets as each half's first and the others' distances from it, and whether all
// of those lie in [0, 8).
struct NearHalves {
    uint32_t low, high;
    NearSpan fromLow, fromHigh;
    bool close;
};

__forceinline__ NearHalves HalvesOf(const Lanes<int>& offset) {
    NearSpan low, high;
    std::memcpy(&low, offset.lane, sizeof low);
    std::memcpy(&high, offset.lane + kNearSpan, sizeof high);
    const NearSpan fromLow = low - low[0], fromHigh = high - high[0];
    // Every lane lies 0..7 elements past its half's first exactly when no bit above the third is set.
    const NearSpan beyond = (fromLow | fromHigh) & ~(kNearSpan - 1u);
    uint64_t words[sizeof beyond / sizeof(uint64_t)];
    std::memcpy(words, &beyond, sizeof beyond);
    return {low[0], high[0], fromLow, fromHigh, (words[0] | words[1] | words[2] | words[3]) == 0};
}

// The last first element of a span inside the view, which holds fewer than 2^31 elements.
__forceinline__ int64_t LastSpanFirst(const Texture<uint32_t>& texture) {
    return int64_t{Bound(texture) < 0x80000000u ? Bound(texture) : 0x80000000u} - kNearSpan;
}

// The elements of the span of eight at `first`, which the caller has shown to lie inside the view,
// at the indices `at`: element by element with indices from a register, which the compiler makes
// one permutation.
__forceinline__ NearSpan PickFromSpan(const Texture<uint32_t>& texture, uint32_t first, const NearSpan& at) {
    NearSpan span;
    std::memcpy(&span, texture.data + first, sizeof span);
    return NearSpan{span[at[0]], span[at[1]], span[at[2]], span[at[3]],
                    span[at[4]], span[at[5]], span[at[6]], span[at[7]]};
}

// The lanes of each half from the spans at its first element, fetching the spans of the row of
// lanes two rows of lanes further along a row of pixels early (at most the view's last span).
__forceinline__ void PickFromSpans(const Texture<uint32_t>& texture, const NearHalves& halves, uint32_t firstLow,
                                   uint32_t firstHigh, int64_t lastFirst, Lanes<uint32_t>& value) {
    __builtin_prefetch(texture.data + std::min(firstLow + int64_t{2 * kLaneCount}, lastFirst));
    const NearSpan pickedLow = PickFromSpan(texture, firstLow, halves.fromLow);
    const NearSpan pickedHigh = PickFromSpan(texture, firstHigh, halves.fromHigh);
    std::memcpy(value.lane, &pickedLow, sizeof pickedLow);
    std::memcpy(value.lane + kNearSpan, &pickedHigh, sizeof pickedHigh);
}

// Where each half row of lanes' offsets lie in [first, first + 8), first being that half's first
// lane's offset, and both spans of eight elements inside the view, each half loads its span and
// picks its lanes' elements from it (one variable permutation of a register at x86-64-v3 and
// above); elsewhere the lanes gather. Either way every lane gets the element at its own index.
__forceinline__ Lanes<uint32_t> ReadNear(const Texture<uint32_t>& texture, const Lanes<int>& offset, int base) {
    const NearHalves halves = HalvesOf(offset);
    const uint32_t firstLow = halves.low + static_cast<uint32_t>(base);
    const uint32_t firstHigh = halves.high + static_cast<uint32_t>(base);
    const int64_t lastFirst = LastSpanFirst(texture);
    if (!halves.close || firstLow > lastFirst || firstHigh > lastFirst)
        return tex1Dfetch(texture, WrappingSum(offset, base));
    // PickFromSpans written out: through it, clang 19 gives the radial blur's loop worse registers.
    __builtin_prefetch(texture.data + std::min(firstLow + int64_t{2 * kLaneCount}, lastFirst));
    const NearSpan pickedLow = PickFromSpan(texture, firstLow, halves.fromLow);
    const NearSpan pickedHigh = PickFromSpan(texture, firstHigh, halves.fromHigh);
    Lanes<uint32_t> value;
    std::memcpy(value.lane, &pickedLow, sizeof pickedLow);
    std::memcpy(value.lane + kNearSpan, &pickedHigh, sizeof pickedHigh);
    return value;
}

// ReadNear at several bases where no gather is needed at any (false, with nothing read,
// elsewhere). The spans of every base are tested before any is read, so that the picks follow
// their indices in one run of code, where the compiler sees each as one permutation.
template <int Rows>
__forceinline__ bool ReadNearInOneLoad(const Texture<uint32_t>& texture, const Lanes<int>& offset,
                                       const int (&bases)[Rows], Lanes<uint32_t> (&values)[Rows]) {
    const NearHalves halves = HalvesOf(offset);
    const int64_t lastFirst = LastSpanFirst(texture);
    uint32_t firstLow[Rows], firstHigh[Rows];
    bool inside = halves.close;
    for (int r = 0; r < Rows; ++r) {
        firstLow[r] = halves.low + static_cast<uint32_t>(bases[r]);
        firstHigh[r] = halves.high + static_cast<uint32_t>(bases[r]);
        inside &= (firstLow[r] <= lastFirst) & (firstHigh[r] <= lastFirst);
    }
    if (!inside) return false;
    for (int r = 0; r < Rows; ++r) PickFromSpans(texture, halves, firstLow[r], firstHigh[r], lastFirst, values[r]);
    return true;
}

// With a base of each lane's own there is no one load.
template <int Rows>
__forceinline__ bool ReadNearInOneLoad(const Texture<uint32_t>&, const Lanes<int>&, const Lanes<int> (&)[Rows],
                                       Lanes<uint32_t> (&)[Rows]) {
    return false;
}

// With a base of each lane's own: the indices themselves are the offsets.
__forceinline__ Lanes<uint32_t> ReadNear(const Texture<uint32_t>& texture, const Lanes<int>& offset,
                                         const Lanes<int>& base) {
    return ReadNear(texture, WrappingSum(offset, base), 0);
}
#endif

}  // namespace vexlor
