// The lane-generic form of a kernel, for kernels with loops of their own (taps, samples, running
// sums), whose threads a loop over threads cannot run side by side.
//
// Such a kernel is a body written once over a place: `place.Int` is `int` for one thread on the
// GPU, and a row of lanes (Lanes<int>, consecutive threads of a row of the grid) on the CPU. The
// body's own loops then run once for all the lanes, and every operation inside them works on all
// lanes at once. Values take the form Value<T> of the place; where threads would branch apart, the
// body computes a mask and stores under it (place.Store). Uniform values (the kernel's arguments,
// loop counters, table entries read at uniform indices) stay plain.
//
// LaunchLanes<Body>(shape, args...) (runtime/Device.h) launches Body{}(place, args...) on every
// thread of the grid; LaunchThreads<Body> the same with places of one thread on the CPU too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "language/Arithmetic.h"
#include "language/Cuda.h"
#include "language/Frame.h"
#include "language/Texture.h"

namespace vexlor {

// A value converted to `To`, lane by lane on the CPU's lanes.
template <class To, class From>
__device__ __forceinline__ To As(From value) {
    return static_cast<To>(value);
}

// Whether any lane is set, and whether all are: the one thread's own mask on the GPU.
__device__ __forceinline__ bool Any(bool mask) { return mask; }
__device__ __forceinline__ bool All(bool mask) { return mask; }

#if defined(__CUDACC__)
// a where the mask is set, b elsewhere, lane by lane on the CPU's lanes.
template <class A, class B>
__device__ __forceinline__ auto Select(bool mask, A a, B b) {
    return mask ? a : b;
}

// f of the values, lane by lane on the CPU's lanes: how a body calls scalar code (a helper with
// branches of its own, a select) on values that may be lanes.
template <class F, class... A>
__device__ __forceinline__ auto Lanewise(F f, A... values) {
    return f(values...);
}
#endif

// The products of the two signed 16-bit halves of `pairs` with the halves of `weights`, summed
// and wrapping in 32 bits: each product is exact, since 16-bit factors give at most 2^30. Two
// products on one thread; on the CPU one pair-product instruction does a row of lanes.
VEXLOR_SHARED_CODE int32_t PairProductSum(uint32_t pairs, uint32_t weights) {
    const int32_t low = static_cast<int16_t>(pairs & 0xFFFFu) * static_cast<int16_t>(weights & 0xFFFFu);
    const int32_t high = static_cast<int16_t>(pairs >> 16) * static_cast<int16_t>(weights >> 16);
    return WrappingSum(low, high);
}

// One thread: the place of every kernel on the GPU.
struct ThreadPlace {
    template <class T>
    using Value = T;
    using Int = int;
    using Mask = bool;

    __device__ __forceinline__ uint32_t PixelIndex() const { return ::vexlor::PixelIndex(); }
    __device__ __forceinline__ int LineIndex() const { return ::vexlor::LineIndex(); }
    __device__ __forceinline__ FramePixel PixelOfFrame(int width) const { return ::vexlor::PixelOfFrame(width); }
    __device__ __forceinline__ int2 TilePosition(int width) const { return ::vexlor::TilePosition(width); }

    template <class Element, class Index, class Stored>
    __device__ __forceinline__ void Store(Element* dst, Index index, Stored value, bool active) const {
        if (active) dst[index] = static_cast<Element>(value);
    }
};

#if defined(__CUDACC__)
// One thread of a piece of a launch (device::LaunchLanesInPieces): the place it has in the whole
// launch. A body launched in pieces reads its place through the place only: blockIdx and gridDim
// are the piece's own on the GPU.
struct PieceThreadPlace : ThreadPlace {
    GridPiece piece;

    __device__ __forceinline__ uint32_t PixelIndex() const { return ::vexlor::PixelIndex(piece); }
    __device__ __forceinline__ int LineIndex() const { return ::vexlor::LineIndex(piece); }
    __device__ __forceinline__ FramePixel PixelOfFrame(int width) const { return ::vexlor::PixelOfFrame(width, piece); }
    __device__ __forceinline__ int2 TilePosition(int width) const { return ::vexlor::TilePosition(width, piece); }
};
#endif

#if !defined(__CUDACC__)

// Consecutive threads of a row of the grid, side by side.
inline constexpr int kLaneCount = 16;

template <class T>
struct Lanes {
    T lane[kLaneCount];

    Lanes() = default;
    // Every lane the same value.
    __forceinline__ Lanes(T value) {
        for (int k = 0; k < kLaneCount; ++k) lane[k] = value;
    }
    // Lane by lane, as the scalar value converts.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U, T> && !std::is_same_v<U, T>>>
    __forceinline__ Lanes(const Lanes<U>& other) {
        for (int k = 0; k < kLaneCount; ++k) lane[k] = static_cast<T>(other.lane[k]);
    }
    __forceinline__ T& operator[](int k) { return lane[k]; }
    __forceinline__ const T& operator[](int k) const { return lane[k]; }
};

template <class T>
struct IsLanes : std::false_type {};
template <class T>
struct IsLanes<Lanes<T>> : std::true_type {};
template <class... T>
inline constexpr bool kAnyLanes = (IsLanes<std::decay_t<T>>::value || ...);

// Lane k of a value: its own lane, or the value itself when it is uniform.
template <class T>
__forceinline__ const T& LaneOf(const T& value, int) {
    return value;
}
template <class T>
__forceinline__ const T& LaneOf(const Lanes<T>& value, int k) {
    return value.lane[k];
}

// f applied lane by lane to the lanes of its arguments, for functions with selects and conversions
// of their own: a loop marked for the vectoriser, which the compiler would otherwise leave a loop
// of scalar code, at the width of a row of lanes.
template <class F, class... A>
__forceinline__ auto MapVectorised(F f, const A&... a) {
    using Result = decltype(f(LaneOf(a, 0)...));
    Lanes<Result> result;
#if defined(__clang__)
#pragma clang loop vectorize(assume_safety) vectorize_width(16)
#else
#pragma omp simd
#endif
    for (int k = 0; k < kLaneCount; ++k) result.lane[k] = f(LaneOf(a, k)...);
    return result;
}

// A row of lanes as one vector of the compiler's vector extensions (clang and GCC): the operators
// below work on whole rows, so that each is one instruction per register of lanes at every
// instruction-set level. Masks (Lanes<bool>) are kept as bytes 0 and 1.
template <class T>
using Storage = std::conditional_t<std::is_same_v<T, bool>, uint8_t, T>;
template <class T>
struct Vector {
    typedef Storage<T> Type __attribute__((vector_size(sizeof(Storage<T>) * kLaneCount)));
};
template <class T>
using VectorOf = typename Vector<T>::Type;

template <class T>
__forceinline__ VectorOf<T> Load(const Lanes<T>& value) {
    VectorOf<T> vector;
    std::memcpy(&vector, value.lane, sizeof vector);
    return vector;
}

template <class T>
__forceinline__ Lanes<T> Store(const VectorOf<T>& vector) {
    Lanes<T> value;
    std::memcpy(value.lane, &vector, sizeof vector);
    return value;
}

template <class T>
struct ElementOf {
    using Type = T;
};
template <class T>
struct ElementOf<Lanes<T>> {
    using Type = T;
};
template <class T>
using Element = typename ElementOf<T>::Type;

// A value's lanes as a vector of T: its own lanes converted, or a uniform value in every lane.
// Integers convert to integers and floats as static_cast does; no float becomes an integer here.
template <class T, class A>
__forceinline__ VectorOf<T> VectorAs(const A& value) {
    if constexpr (IsLanes<A>::value) {
        using From = Element<A>;
        static_assert(!(std::is_floating_point_v<From> && std::is_integral_v<T>));
        if constexpr (std::is_same_v<Storage<From>, Storage<T>>) {
            return Load(value);
        } else {
            return __builtin_convertvector(Load(value), VectorOf<T>);
        }
    } else {
        return VectorOf<T>{} + static_cast<Storage<T>>(value);
    }
}

// a op b on every lane, computed in the type the scalar operation computes in.
template <class Op, class A, class B>
__forceinline__ auto Vectorwise(Op op, const A& a, const B& b) {
    using Common = decltype(Element<A>{} + Element<B>{});
    using Result = decltype(op(Element<A>{}, Element<B>{}));
    const auto result = op(VectorAs<Common>(a), VectorAs<Common>(b));
    if constexpr (std::is_same_v<Result, bool>) {
        // A comparison's lanes are all ones or zero.
        return Store<bool>(__builtin_convertvector(result & 1, VectorOf<bool>));
    } else {
        static_assert(std::is_same_v<Result, Common>);
        return Store<Result>(result);
    }
}

// A shift computes in the promoted type of its left operand.
template <class Op, class A, class B>
__forceinline__ auto VectorShift(Op op, const A& a, const B& b) {
    using Result = decltype(op(Element<A>{}, Element<B>{}));
    return Store<Result>(op(VectorAs<Result>(a), VectorAs<Result>(b)));
}

// The operators of the scalar code, lane by lane, between lanes and lanes or uniform values.
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator+(const A& a, const B& b) {
    return Vectorwise([](auto x, auto y) VEXLOR_INLINE_LAMBDA { return x + y; }, a, b);
}
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator-(const A& a, const B& b) {
    return Vectorwise([](auto x, auto y) VEXLOR_INLINE_LAMBDA { return x - y; }, a, b);
}
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator*(const A& a, const B& b) {
    return Vectorwise([](auto x, auto y) VEXLOR_INLINE_LAMBDA { return x * y; }, a, b);
}
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator&(const A& a, const B& b) {
    return Vectorwise([](auto x, auto y) VEXLOR_INLINE_LAMBDA { return x & y; }, a, b);
}
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator|(const A& a, const B& b) {
    return Vectorwise([](auto x, auto y) VEXLOR_INLINE_LAMBDA { return x | y; }, a, b);
}
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator<<(const A& a, const B& b) {
    return VectorShift([](auto x, auto y) VEXLOR_INLINE_LAMBDA { return x << y; }, a, b);
}
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator>>(const A& a, const B& b) {
    return VectorShift([](auto x, auto y) VEXLOR_INLINE_LAMBDA { return x >> y; }, a, b);
}
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator<(const A& a, const B& b) {
    return Vectorwise([](auto x, auto y) VEXLOR_INLINE_LAMBDA { return x < y; }, a, b);
}
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator<=(const A& a, const B& b) {
    return Vectorwise([](auto x, auto y) VEXLOR_INLINE_LAMBDA { return x <= y; }, a, b);
}
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator>(const A& a, const B& b) {
    return Vectorwise([](auto x, auto y) VEXLOR_INLINE_LAMBDA { return x > y; }, a, b);
}
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator>=(const A& a, const B& b) {
    return Vectorwise([](auto x, auto y) VEXLOR_INLINE_LAMBDA { return x >= y; }, a, b);
}
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator==(const A& a, const B& b) {
    return Vectorwise([](auto x, auto y) VEXLOR_INLINE_LAMBDA { return x == y; }, a, b);
}
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator!=(const A& a, const B& b) {
    return Vectorwise([](auto x, auto y) VEXLOR_INLINE_LAMBDA { return x != y; }, a, b);
}
// Masks combine without a short circuit: every lane's operands are already there.
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ Lanes<bool> operator&&(const A& a, const B& b) {
    static_assert(std::is_same_v<Element<A>, bool> && std::is_same_v<Element<B>, bool>);
    return Store<bool>(VectorAs<bool>(a) & VectorAs<bool>(b));
}
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ Lanes<bool> operator||(const A& a, const B& b) {
    static_assert(std::is_same_v<Element<A>, bool> && std::is_same_v<Element<B>, bool>);
    return Store<bool>(VectorAs<bool>(a) | VectorAs<bool>(b));
}
__forceinline__ Lanes<bool> operator!(const Lanes<bool>& a) { return Store<bool>(Load(a) ^ 1); }
template <class T, class B>
__forceinline__ Lanes<T>& operator+=(Lanes<T>& a, const B& b) {
    return a = Lanes<T>(a + b);
}
template <class T, class B>
__forceinline__ Lanes<T>& operator-=(Lanes<T>& a, const B& b) {
    return a = Lanes<T>(a - b);
}

// A packed pixel's bytes in four rows of lanes, so that a kernel reads pixel.x as it does on one
// thread.
template <>
struct Lanes<uchar4> {
    Lanes<int> x, y, z, w;
};

template <class To, class From>
__forceinline__ Lanes<To> As(const Lanes<From>& value) {
    if constexpr (std::is_same_v<To, bool>) {
        return value != From{};
    } else if constexpr (std::is_floating_point_v<From> && std::is_integral_v<To>) {
        return MapVectorised([](From x) VEXLOR_INLINE_LAMBDA { return static_cast<To>(x); }, value);
    } else {
        return Store<To>(VectorAs<To>(value));
    }
}

// All ones in the lanes of a T where the mask is set, zero elsewhere.
template <class T, class M>
__forceinline__ auto MaskOf(const M& mask) {
    static_assert(std::is_same_v<M, bool> || std::is_same_v<M, Lanes<bool>>);
    using Bits = std::conditional_t<sizeof(T) == 8, uint64_t,
                                    std::conditional_t<sizeof(T) == 4, uint32_t,
                                                       std::conditional_t<sizeof(T) == 2, uint16_t, uint8_t>>>;
    if constexpr (IsLanes<M>::value) {
        return VectorOf<Bits>{} - __builtin_convertvector(Load(mask), VectorOf<Bits>);
    } else {
        return VectorOf<Bits>{} - static_cast<Bits>(static_cast<bool>(mask));
    }
}

__forceinline__ bool Any(const Lanes<bool>& mask) {
    uint64_t halves[2];
    std::memcpy(halves, mask.lane, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

__forceinline__ bool All(const Lanes<bool>& mask) {
    uint64_t halves[2];
    std::memcpy(halves, mask.lane, sizeof halves);
    return (halves[0] & halves[1]) == 0x0101010101010101u;
}

// The lanes' own numbers, 0 to kLaneCount - 1.
template <class T>
__forceinline__ Lanes<T> LaneNumbers() {
    return Store<T>(VectorOf<T>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
}

// Whether the lanes hold first, first + 1, ... in order.
template <class T>
__forceinline__ bool Consecutive(const Lanes<T>& index) {
    return All(index == index.lane[0] + LaneNumbers<T>());
}

// a where the mask is set, b elsewhere, lane by lane.
template <class M, class A, class B>
__forceinline__ auto Select(const M& mask, const A& a, const B& b) {
    using Result = decltype(true ? Element<A>{} : Element<B>{});
    if constexpr (!kAnyLanes<M, A, B>) {
        return mask ? a : b;
    } else if constexpr (std::is_arithmetic_v<Result>) {
        const auto bits = MaskOf<Result>(mask);
        using Bits = decltype(bits);
        const Bits ofA = reinterpret_cast<Bits>(VectorAs<Result>(a)), ofB = reinterpret_cast<Bits>(VectorAs<Result>(b));
        return Store<Result>(reinterpret_cast<VectorOf<Result>>((ofA & bits) | (ofB & ~bits)));
    } else {
        return MapVectorised([](bool m, auto x, auto y) VEXLOR_INLINE_LAMBDA { return m ? x : y; }, mask, a, b);
    }
}

// Texture reads lane by lane, zero outside the view as on one thread. Each lane reads an element
// inside the view (element 0 for an index outside) and keeps it or zero, so that the reads of all
// lanes are one gather without a branch; an empty view reads nothing.
template <class Element>
__forceinline__ Lanes<Element> tex1Dfetch(const Texture<Element>& texture, const Lanes<int>& index) {
    const uint32_t bound = Bound(texture);
    const Element* data = texture.data;
    // Consecutive indices inside the view, the common case of a row of threads: one load.
    const int first = index.lane[0];
    if (first >= 0 && static_cast<uint32_t>(first) + kLaneCount <= bound && Consecutive(index)) {
        Lanes<Element> value;
        std::memcpy(value.lane, data + first, sizeof value.lane);
        return value;
    }
    if (bound == 0) return Lanes<Element>(Element{});
    const Lanes<bool> inside = As<uint32_t>(index) < bound;
    const Lanes<int> safe = Select(inside, index, 0);
    Lanes<Element> value;
#if defined(__clang__)
#pragma clang loop vectorize(assume_safety) vectorize_width(16)
#else
#pragma omp simd
#endif
    for (int k = 0; k < kLaneCount; ++k) value.lane[k] = data[safe.lane[k]];
    return Select(inside, value, Element{});
}

// A packed pixel's bytes, lane by lane.
__forceinline__ Lanes<uchar4> Unpack(const Lanes<uint32_t>& packed) {
    const VectorOf<uint32_t> pixels = Load(packed);
    auto byte = [&pixels](int shift) VEXLOR_INLINE_LAMBDA {
        return Store<int>(reinterpret_cast<VectorOf<int>>(pixels >> shift & 0xFFu));
    };
    return {byte(0), byte(8), byte(16), byte(24)};
}

__forceinline__ Lanes<uchar4> tex1Dfetch(const Texture<uchar4>& texture, const Lanes<int>& index) {
    // Read as packed pixels.
    return Unpack(tex1Dfetch(Texture<uint32_t>{reinterpret_cast<const uint32_t*>(texture.data), texture.size}, index));
}

// The shared helpers that lane-generic kernels call, lane by lane.
// f of the values, lane by lane where any of them are lanes: how a body calls scalar code (a
// helper with branches of its own, a select) on values that may be lanes.
template <class F, class... A>
__forceinline__ auto Lanewise(F f, const A&... values) {
    if constexpr (kAnyLanes<A...>) {
        return MapVectorised(f, values...);
    } else {
        return f(values...);
    }
}

// The quotients as the scalar GuardedDivide takes them, in double-precision lanes.
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto GuardedDivide(const A& dividend, const B& divisor) {
    using Result = decltype(GuardedDivide(Element<A>{}, Element<B>{}));
    const VectorOf<Result> d = VectorAs<Result>(divisor);
    const auto zero = reinterpret_cast<VectorOf<uint32_t>>(d == 0);
    const auto one = reinterpret_cast<VectorOf<Result>>(zero & 1u);
    const VectorOf<double> quotient = __builtin_convertvector(VectorAs<Result>(dividend), VectorOf<double>) /
                                      __builtin_convertvector(d | one, VectorOf<double>);
    // INT_MIN / -1 is 2^31, which wraps to INT_MIN.
    const auto truncated = __builtin_convertvector(quotient, VectorOf<int64_t>);
    const auto wrapped = __builtin_convertvector(truncated, VectorOf<uint32_t>);
    return Store<Result>(reinterpret_cast<VectorOf<Result>>(wrapped & ~zero));
}

template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ Lanes<int32_t> GuardedRemainder(const A& dividend, const B& divisor) {
    const Lanes<int32_t> quotient = GuardedDivide(Lanes<int32_t>(dividend), divisor);
    const VectorOf<uint32_t> product = VectorAs<uint32_t>(quotient) * VectorAs<uint32_t>(divisor);
    // A zero divisor has a zero quotient, and the remainder is zero too.
    const auto zero = reinterpret_cast<VectorOf<uint32_t>>(VectorAs<uint32_t>(divisor) == 0u);
    return Store<int32_t>(reinterpret_cast<VectorOf<int32_t>>((VectorAs<uint32_t>(dividend) - product) & ~zero));
}

template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ Lanes<int32_t> WrappingSum(const A& a, const B& b) {
    return Store<int32_t>(reinterpret_cast<VectorOf<int32_t>>(VectorAs<uint32_t>(a) + VectorAs<uint32_t>(b)));
}

template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ Lanes<int32_t> WrappingDifference(const A& a, const B& b) {
    return Store<int32_t>(reinterpret_cast<VectorOf<int32_t>>(VectorAs<uint32_t>(a) - VectorAs<uint32_t>(b)));
}

template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ Lanes<int32_t> WrappingProduct(const A& a, const B& b) {
    return Store<int32_t>(reinterpret_cast<VectorOf<int32_t>>(VectorAs<uint32_t>(a) * VectorAs<uint32_t>(b)));
}

#if defined(__SSE2__) && defined(__clang__)
namespace detail {
typedef int32_t Quad __attribute__((vector_size(16)));
typedef int16_t Octet __attribute__((vector_size(16)));
// Lanes 4q to 4q + 3 of the pairs and weights through the SSE2 pair-product instruction, which the
// compiler joins into the wider ones of the wider levels; the instruction keeps the compiler from
// taking apart pairs whose halves it knows to be narrow into a product each.
template <int Q>
__forceinline__ Quad PairProductQuarter(const VectorOf<int32_t>& pairs, const VectorOf<int32_t>& weights) {
    const Quad p = __builtin_shufflevector(pairs, pairs, 4 * Q, 4 * Q + 1, 4 * Q + 2, 4 * Q + 3);
    const Quad w = __builtin_shufflevector(weights, weights, 4 * Q, 4 * Q + 1, 4 * Q + 2, 4 * Q + 3);
    return __builtin_ia32_pmaddwd128(reinterpret_cast<Octet>(p), reinterpret_cast<Octet>(w));
}
}  // namespace detail
#endif

template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ Lanes<int32_t> PairProductSum(const A& pairs, const B& weights) {
#if defined(__SSE2__) && defined(__clang__)
    static_assert(kLaneCount == 16);
    const auto p = reinterpret_cast<VectorOf<int32_t>>(VectorAs<uint32_t>(pairs));
    const auto w = reinterpret_cast<VectorOf<int32_t>>(VectorAs<uint32_t>(weights));
    const detail::Quad q0 = detail::PairProductQuarter<0>(p, w), q1 = detail::PairProductQuarter<1>(p, w);
    const detail::Quad q2 = detail::PairProductQuarter<2>(p, w), q3 = detail::PairProductQuarter<3>(p, w);
    typedef int32_t Eight __attribute__((vector_size(32)));
    const Eight low = __builtin_shufflevector(q0, q1, 0, 1, 2, 3, 4, 5, 6, 7);
    const Eight high = __builtin_shufflevector(q2, q3, 0, 1, 2, 3, 4, 5, 6, 7);
    return Store<int32_t>(__builtin_shufflevector(low, high, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
#else
    // Written as sign-extended halves, the form the compilers make one pair-product instruction of.
    auto halves = [](const VectorOf<uint32_t>& words) VEXLOR_INLINE_LAMBDA {
        const auto signedWords = reinterpret_cast<VectorOf<int32_t>>(words);
        return std::pair{reinterpret_cast<VectorOf<int32_t>>(words << 16) >> 16, signedWords >> 16};
    };
    const auto [pairLow, pairHigh] = halves(VectorAs<uint32_t>(pairs));
    const auto [weightLow, weightHigh] = halves(VectorAs<uint32_t>(weights));
    const auto low = reinterpret_cast<VectorOf<uint32_t>>(pairLow * weightLow);
    const auto high = reinterpret_cast<VectorOf<uint32_t>>(pairHigh * weightHigh);
    return Store<int32_t>(reinterpret_cast<VectorOf<int32_t>>(low + high));
#endif
}

template <class A, class B, class C, class D = uint32_t, class = std::enable_if_t<kAnyLanes<A, B, C, D>>>
__forceinline__ Lanes<uint32_t> Pack(const A& byte0, const B& byte1, const C& byte2, const D& byte3 = 0u) {
    return Store<uint32_t>((VectorAs<uint32_t>(byte0) & 0xFFu) | (VectorAs<uint32_t>(byte1) & 0xFFu) << 8 |
                           (VectorAs<uint32_t>(byte2) & 0xFFu) << 16 | VectorAs<uint32_t>(byte3) << 24);
}

// Threads [first, first + count) of row `row` of the grid, count at most kLaneCount: lane k is the
// thread at grid position first + k, and the lanes past count do nothing that shows.
struct LanePlace {
    template <class T>
    using Value = Lanes<T>;
    using Int = Lanes<int>;
    using Mask = Lanes<bool>;

    uint32_t first, count;
    uint32_t y, z;

    __forceinline__ Lanes<uint32_t> X() const { return first + LaneNumbers<uint32_t>(); }
    __forceinline__ Lanes<uint32_t> PixelIndex() const { return X() + GridWidth() * y; }
    __forceinline__ Int LineIndex() const { return As<int>(X()); }
    // The lanes' pixels under a per-pixel launch with their columns and rows (PixelOfFrame).
    struct FramePixels {
        Int i, x, y;
    };
    __forceinline__ FramePixels PixelOfFrame(int width) const {
        const Int i = As<int>(PixelIndex());
        if (width <= 0 || !All(i >= 0)) {
            const Int y = GuardedDivide(i, width);
            return {i, i - y * width, y};
        }
        // Indices from 0 up follow each other, so where the first lane's column leaves room for
        // the rest, the lanes lie in its row: one division for all of them, and the quotient the
        // lanes' own divisions give.
        const int lead = i.lane[0], row = lead / width, column = lead - row * width;
        if (column <= width - kLaneCount) return {i, column + LaneNumbers<int>(), Int(row)};
        // The quotient GuardedDivide takes, truncated to 32 bits, which hold it: the vector units
        // convert doubles to 32-bit integers, and 64-bit ones only lane by lane.
        const VectorOf<double> quotient =
            __builtin_convertvector(Load(i), VectorOf<double>) / static_cast<double>(width);
        const Int y = As<int>(::vexlor::Store<double>(quotient));
        return {i, i - y * width, y};
    }
    struct Position {
        Int x, y;
    };
    // The positions of the lanes under a tile launch over a frame `width` wide (TilePosition).
    __forceinline__ Position TilePosition(int width) const {
        const uint32_t across = (static_cast<uint32_t>(width) + kBlockSide - 1) / kBlockSide;
        const vexlor::cpu::Index3& blockSize = vexlor::cpu::ThisThreads(vexlor::cpu::blockSize);
        const auto side = static_cast<uint32_t>(blockSize.x), rows = static_cast<uint32_t>(blockSize.y);
        if (side == kLaneCount && first % kLaneCount == 0 && across != 0) {
            // The lanes make up one row of one block (the common case): one tile for all of them.
            const uint32_t tileRow = first / side / across, tileColumn = first / side - tileRow * across;
            return {As<int>(tileColumn * side + LaneNumbers<uint32_t>()), Int(static_cast<int>(tileRow * rows + y % rows))};
        }
        const Lanes<uint32_t> block = GuardedDivide(X(), side);
        const Lanes<uint32_t> tileRow = GuardedDivide(block, across), tileColumn = block - tileRow * across;
        return {As<int>(tileColumn * side + (X() - block * side)), As<int>(tileRow * rows + y % rows)};
    }

    // Stores the active lanes' values at their indices: a row of lanes that are all active and
    // whose indices follow each other is one store.
    template <class Element, class Index, class Stored>
    __forceinline__ void Store(Element* dst, const Index& index, const Stored& value, const Lanes<bool>& active) const {
        if constexpr (IsLanes<Index>::value) {
            if (count == kLaneCount && All(active) && Consecutive(index)) {
                Lanes<Element> row;
                if constexpr (IsLanes<Stored>::value) {
                    row = As<Element>(value);
                } else {
                    row = Lanes<Element>(static_cast<Element>(value));
                }
                std::memcpy(dst + index.lane[0], row.lane, sizeof row.lane);
                return;
            }
        }
        for (int k = 0; k < kLaneCount; ++k) {
            if (static_cast<uint32_t>(k) < count && active.lane[k])
                dst[LaneOf(index, k)] = static_cast<Element>(LaneOf(value, k));
        }
    }
};

#endif

}  // namespace vexlor
