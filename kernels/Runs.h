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

// Where each half row of lanes' offsets lie in [first, first + 8), first being that half's first
// lane's offset, and both spans of eight elements inside the view, each half loads its span and
// picks its lanes' elements from it (one variable permutation of a register at x86-64-v3 and
// above); elsewhere the lanes gather. Either way every lane gets the element at its own index.
__forceinline__ Lanes<uint32_t> ReadNear(const Texture<uint32_t>& texture, const Lanes<int>& offset, int base) {
    constexpr int kSpan = kLaneCount / 2;
    static_assert(kSpan == 8, "a half row of lanes is eight elements");
    typedef uint32_t Span __attribute__((vector_size(kSpan * sizeof(uint32_t))));
    Span low, high;
    std::memcpy(&low, offset.lane, sizeof low);
    std::memcpy(&high, offset.lane + kSpan, sizeof high);
    const Span fromLow = low - low[0], fromHigh = high - high[0];
    // Every lane lies 0..7 elements past its half's first exactly when no bit above the third is set.
    const Span beyond = (fromLow | fromHigh) & ~(kSpan - 1u);
    uint64_t words[sizeof beyond / sizeof(uint64_t)];
    std::memcpy(words, &beyond, sizeof beyond);
    const uint32_t firstLow = low[0] + static_cast<uint32_t>(base), firstHigh = high[0] + static_cast<uint32_t>(base);
    // Both spans inside the view, which holds fewer than 2^31 elements.
    const int64_t lastFirst = int64_t{Bound(texture) < 0x80000000u ? Bound(texture) : 0x80000000u} - kSpan;
    if ((words[0] | words[1] | words[2] | words[3]) != 0 || firstLow > lastFirst || firstHigh > lastFirst)
        return tex1Dfetch(texture, WrappingSum(offset, base));
    // Rows of lanes further along a row of pixels read the spans after these: fetched early, two rows
    // of lanes ahead (at most the view's last span).
    __builtin_prefetch(texture.data + std::min(firstLow + int64_t{2 * kLaneCount}, lastFirst));
    // Element by element with indices from a register, which the compiler makes one permutation.
    auto pick = [&texture](uint32_t first, const Span& at) VEXLOR_INLINE_LAMBDA {
        Span span;
        std::memcpy(&span, texture.data + first, sizeof span);
        return Span{span[at[0]], span[at[1]], span[at[2]], span[at[3]],
                    span[at[4]], span[at[5]], span[at[6]], span[at[7]]};
    };
    const Span pickedLow = pick(firstLow, fromLow), pickedHigh = pick(firstHigh, fromHigh);
    Lanes<uint32_t> value;
    std::memcpy(value.lane, &pickedLow, sizeof pickedLow);
    std::memcpy(value.lane + kSpan, &pickedHigh, sizeof pickedHigh);
    return value;
}

// With a base of each lane's own: the indices themselves are the offsets.
__forceinline__ Lanes<uint32_t> ReadNear(const Texture<uint32_t>& texture, const Lanes<int>& offset,
                                         const Lanes<int>& base) {
    return ReadNear(texture, WrappingSum(offset, base), 0);
}
#endif

}  // namespace vexlor
