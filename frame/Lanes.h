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
// LaunchLanes<Body>(shape, args...) launches Body{}(place, args...) on every thread of the grid;
// LaunchThreads<Body> the same with places of one thread on the CPU too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "frame/Arithmetic.h"
#include "frame/Device.h"
#include "frame/Frame.h"
#include "frame/KernelLanguage.h"
#include "frame/Texture.h"

namespace vexlor {

// A value converted to `To`, lane by lane on the CPU's lanes.
template <class To, class From>
__device__ __forceinline__ To As(From value) {
    return static_cast<To>(value);
}

// Whether any lane is set: the one thread's own mask on the GPU.
__device__ __forceinline__ bool Any(bool mask) { return mask; }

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

// f applied lane by lane to the lanes of its arguments; a loop that the compiler makes vector
// operations.
template <class F, class... A>
__forceinline__ auto Map(F f, const A&... a) {
    using Result = decltype(f(LaneOf(a, 0)...));
    Lanes<Result> result;
    for (int k = 0; k < kLaneCount; ++k) result.lane[k] = f(LaneOf(a, k)...);
    return result;
}

// Map for a function with selects and conversions of its own: a loop marked for the vectoriser,
// which the compiler would otherwise leave a loop of scalar code.
template <class F, class... A>
__forceinline__ auto MapVectorised(F f, const A&... a) {
    using Result = decltype(f(LaneOf(a, 0)...));
    Lanes<Result> result;
#if defined(__clang__)
#pragma clang loop vectorize(assume_safety)
#else
#pragma omp simd
#endif
    for (int k = 0; k < kLaneCount; ++k) result.lane[k] = f(LaneOf(a, k)...);
    return result;
}

// The operators of the scalar code, lane by lane, between lanes and lanes or uniform values.
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator+(const A& a, const B& b) { return Map([](auto x, auto y) { return x + y; }, a, b); }
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator-(const A& a, const B& b) { return Map([](auto x, auto y) { return x - y; }, a, b); }
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator*(const A& a, const B& b) { return Map([](auto x, auto y) { return x * y; }, a, b); }
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator&(const A& a, const B& b) { return Map([](auto x, auto y) { return x & y; }, a, b); }
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator|(const A& a, const B& b) { return Map([](auto x, auto y) { return x | y; }, a, b); }
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator<<(const A& a, const B& b) { return Map([](auto x, auto y) { return x << y; }, a, b); }
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator>>(const A& a, const B& b) { return Map([](auto x, auto y) { return x >> y; }, a, b); }
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator<(const A& a, const B& b) { return Map([](auto x, auto y) { return x < y; }, a, b); }
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator<=(const A& a, const B& b) { return Map([](auto x, auto y) { return x <= y; }, a, b); }
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator>(const A& a, const B& b) { return Map([](auto x, auto y) { return x > y; }, a, b); }
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator>=(const A& a, const B& b) { return Map([](auto x, auto y) { return x >= y; }, a, b); }
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator==(const A& a, const B& b) { return Map([](auto x, auto y) { return x == y; }, a, b); }
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator!=(const A& a, const B& b) { return Map([](auto x, auto y) { return x != y; }, a, b); }
// Masks combine without a short circuit: every lane's operands are already there.
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator&&(const A& a, const B& b) { return Map([](bool x, bool y) { return x && y; }, a, b); }
template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto operator||(const A& a, const B& b) { return Map([](bool x, bool y) { return x || y; }, a, b); }
template <class T>
__forceinline__ Lanes<bool> operator!(const Lanes<T>& a) {
    return Map([](bool x) { return !x; }, a);
}
template <class T, class B>
__forceinline__ Lanes<T>& operator+=(Lanes<T>& a, const B& b) {
    return a = Map([](T x, auto y) { return static_cast<T>(x + y); }, a, b);
}
template <class T, class B>
__forceinline__ Lanes<T>& operator-=(Lanes<T>& a, const B& b) {
    return a = Map([](T x, auto y) { return static_cast<T>(x - y); }, a, b);
}

// A packed pixel's bytes in four rows of lanes, so that a kernel reads pixel.x as it does on one
// thread.
template <>
struct Lanes<uchar4> {
    Lanes<int> x, y, z, w;
};

// Texture reads lane by lane, zero outside the view as on one thread. Each lane reads an element
// inside the view (element 0 for an index outside) and keeps it or zero, so that the reads of all
// lanes are one gather without a branch; an empty view reads nothing.
template <class Element>
__forceinline__ Lanes<Element> tex1Dfetch(const Texture<Element>& texture, const Lanes<int>& index) {
    const uint32_t bound = Bound(texture);
    const Element* data = texture.data;
    // Consecutive indices inside the view, the common case of a row of threads: one load.
    bool consecutive = true;
    for (int k = 0; k < kLaneCount; ++k) consecutive &= index.lane[k] == index.lane[0] + k;
    if (consecutive && index.lane[0] >= 0 && static_cast<uint32_t>(index.lane[0]) + kLaneCount <= bound) {
        Lanes<Element> value;
        std::memcpy(value.lane, data + index.lane[0], sizeof value.lane);
        return value;
    }
    if (bound == 0) return Lanes<Element>(Element{});
    return Map(
        [bound, data](int k) VEXLOR_INLINE_LAMBDA {
            const bool inside = static_cast<uint32_t>(k) < bound;
            const Element value = data[inside ? k : 0];
            return inside ? value : Element{};
        },
        index);
}

// A packed pixel's bytes, lane by lane.
__forceinline__ Lanes<uchar4> Unpack(const Lanes<uint32_t>& packed) {
    auto byte = [&packed](int shift) { return Map([shift](uint32_t p) { return static_cast<int>(p >> shift & 0xFF); }, packed); };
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

// a where the mask is set, b elsewhere, lane by lane.
template <class M, class A, class B>
__forceinline__ auto Select(const M& mask, const A& a, const B& b) {
    return Lanewise([](bool m, auto x, auto y) VEXLOR_INLINE_LAMBDA { return m ? x : y; }, mask, a, b);
}

template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto GuardedDivide(const A& dividend, const B& divisor) {
    return Map([](auto x, auto y) { return GuardedDivide(x, y); }, dividend, divisor);
}

template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto WrappingSum(const A& a, const B& b) {
    return Map([](int32_t x, int32_t y) { return WrappingSum(x, y); }, a, b);
}

template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto WrappingDifference(const A& a, const B& b) {
    return Map([](int32_t x, int32_t y) { return WrappingDifference(x, y); }, a, b);
}

template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto WrappingProduct(const A& a, const B& b) {
    return Map([](int32_t x, int32_t y) { return WrappingProduct(x, y); }, a, b);
}

template <class A, class B, class = std::enable_if_t<kAnyLanes<A, B>>>
__forceinline__ auto GuardedRemainder(const A& dividend, const B& divisor) {
    return Map([](auto x, auto y) { return GuardedRemainder(x, y); }, dividend, divisor);
}

template <class A, class B, class C, class = std::enable_if_t<kAnyLanes<A, B, C>>>
__forceinline__ Lanes<uint32_t> Pack(const A& byte0, const B& byte1, const C& byte2) {
    return Map([](uint32_t b0, uint32_t b1, uint32_t b2) { return Pack(b0, b1, b2); }, byte0, byte1, byte2);
}

template <class A, class B, class C, class D, class = std::enable_if_t<kAnyLanes<A, B, C, D>>>
__forceinline__ Lanes<uint32_t> Pack(const A& byte0, const B& byte1, const C& byte2, const D& byte3) {
    return Map([](uint32_t b0, uint32_t b1, uint32_t b2, uint32_t b3) { return Pack(b0, b1, b2, b3); }, byte0, byte1,
               byte2, byte3);
}

template <class To, class From>
__forceinline__ Lanes<To> As(const Lanes<From>& value) {
    return Map([](From x) { return static_cast<To>(x); }, value);
}

__forceinline__ bool Any(const Lanes<bool>& mask) {
    bool any = false;
    for (int k = 0; k < kLaneCount; ++k) any |= mask.lane[k];
    return any;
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

    __forceinline__ Lanes<uint32_t> X() const {
        Lanes<uint32_t> x;
        for (int k = 0; k < kLaneCount; ++k) x.lane[k] = first + static_cast<uint32_t>(k);
        return x;
    }
    __forceinline__ Lanes<uint32_t> PixelIndex() const { return X() + GridWidth() * y; }
    __forceinline__ Int LineIndex() const { return As<int>(X()); }
    // The lanes' pixels under a per-pixel launch with their columns and rows (PixelOfFrame).
    struct FramePixels {
        Int i, x, y;
    };
    __forceinline__ FramePixels PixelOfFrame(int width) const {
        const Int i = As<int>(PixelIndex());
        const Int y = GuardedDivide(i, width);
        return {i, i - y * width, y};
    }
    struct Position {
        Int x, y;
    };
    // The positions of the lanes under a tile launch over a frame `width` wide (TilePosition).
    __forceinline__ Position TilePosition(int width) const {
        const uint32_t across = (static_cast<uint32_t>(width) + kBlockSide - 1) / kBlockSide;
        const auto side = static_cast<uint32_t>(vexlor::cpu::ThisThreads(vexlor::cpu::blockSize).x);
        const Lanes<uint32_t> block = GuardedDivide(X(), side);
        const Lanes<uint32_t> tileRow = GuardedDivide(block, across), tileColumn = block - tileRow * across;
        const auto rowInTile = y % static_cast<uint32_t>(vexlor::cpu::ThisThreads(vexlor::cpu::blockSize).y);
        return {As<int>(tileColumn * side + (X() - block * side)),
                As<int>(tileRow * static_cast<uint32_t>(vexlor::cpu::ThisThreads(vexlor::cpu::blockSize).y) + rowInTile)};
    }

    // Stores the active lanes' values at their indices: a row of lanes that are all active and
    // whose indices follow each other is one store.
    template <class Element, class Index, class Stored>
    __forceinline__ void Store(Element* dst, const Index& index, const Stored& value, const Lanes<bool>& active) const {
        const auto first = LaneOf(index, 0);
        bool whole = count == kLaneCount;
        for (int k = 0; k < kLaneCount; ++k) whole &= active.lane[k] && LaneOf(index, k) == first + k;
        if (whole) {
            Element row[kLaneCount];
            for (int k = 0; k < kLaneCount; ++k) row[k] = static_cast<Element>(LaneOf(value, k));
            std::memcpy(dst + first, row, sizeof row);
            return;
        }
        for (int k = 0; k < kLaneCount; ++k) {
            if (static_cast<uint32_t>(k) < count && active.lane[k])
                dst[LaneOf(index, k)] = static_cast<Element>(LaneOf(value, k));
        }
    }
};

#endif

namespace device {

#if defined(__CUDACC__)

template <class Body, class... Parameters>
__global__ void LaneKernel(Parameters... args) {
    Body{}(ThreadPlace{}, args...);
}

// The kernel of a body, with the body's own parameter types, to which the launch converts its
// arguments on the host.
template <class Body, class Member>
struct LaneKernelOf;
template <class Body, class... Parameters>
struct LaneKernelOf<Body, void (Body::*)(const ThreadPlace&, Parameters...) const> {
    static constexpr auto kKernel = &LaneKernel<Body, Parameters...>;
};

// Runs Body{}(place, args...) on every thread of the grid (no barriers) and returns when all have
// finished.
template <class Body, class... Args>
Error LaunchLanes(const LaunchShape& shape, Args... args) {
    using Member = decltype(&Body::template operator()<ThreadPlace>);
    return Launch<LaneKernelOf<Body, Member>::kKernel>(shape, args...);
}

// The same on the GPU, where every place is one thread.
template <class Body, class... Args>
Error LaunchThreads(const LaunchShape& shape, Args... args) {
    return LaunchLanes<Body>(shape, args...);
}

#else

namespace cpu {

// Walks the threads of a span kLaneCount at a time.
template <class Body, class Arguments, std::size_t... I>
__forceinline__ void WalkLanesOf(const void* arguments, const Span& span, std::index_sequence<I...>) {
    const Arguments values = *static_cast<const Arguments*>(arguments);
    const uint64_t rowsPerLayer = vexlor::cpu::ThisThreads(vexlor::cpu::gridSize).y * vexlor::cpu::ThisThreads(vexlor::cpu::blockSize).y;
    for (uint64_t row = span.firstRow; row < span.lastRow; ++row) {
        const auto y = static_cast<uint32_t>(row % rowsPerLayer), z = static_cast<uint32_t>(row / rowsPerLayer);
        for (uint64_t first = span.firstX; first < span.lastX; first += kLaneCount) {
            const auto count = static_cast<uint32_t>(std::min<uint64_t>(kLaneCount, span.lastX - first));
            Body{}(LanePlace{static_cast<uint32_t>(first), count, y, z}, std::get<I>(values)...);
        }
    }
}

template <class Body, class Arguments>
__forceinline__ void WalkLanes(const void* arguments, const Span& span) {
    WalkLanesOf<Body, Arguments>(arguments, span, std::make_index_sequence<std::tuple_size_v<Arguments>>{});
}

}  // namespace cpu

// Runs Body{}(place, args...) on every thread of the grid (no barriers) and returns when all have
// finished.
template <class Body, class... Args>
Error LaunchLanes(const LaunchShape& shape, Args... args) {
    const std::tuple<Args...> arguments{args...};
    return cpu::Run(shape, cpu::kWalkers<&cpu::WalkLanes<Body, std::tuple<Args...>>>, &arguments);
}

namespace cpu {

// Walks the threads of a span one at a time, as plain kernels run.
template <class Body, class Arguments, std::size_t... I>
__forceinline__ void WalkThreadBodiesOf(const void* arguments, const Span& span, std::index_sequence<I...>) {
    const Arguments values = *static_cast<const Arguments*>(arguments);
    ForEachThread(span, [&]() VEXLOR_INLINE_LAMBDA { Body{}(ThreadPlace{}, std::get<I>(values)...); });
}

template <class Body, class Arguments>
__forceinline__ void WalkThreadBodies(const void* arguments, const Span& span) {
    WalkThreadBodiesOf<Body, Arguments>(arguments, span, std::make_index_sequence<std::tuple_size_v<Arguments>>{});
}

}  // namespace cpu

// Runs Body{}(place, args...) with a place of one thread each: for a body whose lanes would only
// gather and scatter, as a pass along rows does, whose threads walk lines a row apart.
template <class Body, class... Args>
Error LaunchThreads(const LaunchShape& shape, Args... args) {
    const std::tuple<Args...> arguments{args...};
    return cpu::Run(shape, cpu::kWalkers<&cpu::WalkThreadBodies<Body, std::tuple<Args...>>>, &arguments);
}

#endif

}  // namespace device
}  // namespace vexlor
