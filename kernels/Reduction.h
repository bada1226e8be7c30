// The reduction of a whole frame in launches of many threads: each thread of a pass folds 64
// values a pass's width apart (neighbouring threads read neighbouring values), and each pass
// leaves a 64th as many values for the next, until one thread folds the last few and finishes.
//
// The folds are associative and commutative (a sum wrapped around in 32 bits, a maximum), so the
// result does not depend on how the values are grouped: every element enters once, in signed
// 32-bit arithmetic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "language/Kernel.h"
#include "runtime/Device.h"

namespace vexlor {

// A reduction names the Element it reads and the Result it stores, and gives Of(element), an
// element's value, Fold(a, b), which combines two values (0 is the value of no elements), and
// Finish(value, n), the result for the value of n elements. Of and Fold are lane-generic: they
// take a thread's values or a row of lanes'.

// Values one thread of a pass folds.
inline constexpr int kReductionFanIn = 64;

// Linear launch of `threads` threads (and a tail that does nothing): folded[t] becomes the fold of
// values t, t + threads, t + 2 threads... below `count`, read as Of(source element) in the first
// pass and as partials after it. Lane-generic: neighbouring threads read neighbouring values, so a
// row of lanes reads a run.
template <class Reduction, class Source>
struct FoldPass {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Source source, int count, int threads,
                                               int* folded) const {
        const auto t = As<int>(place.PixelIndex());
        const auto active = t < threads;
        if (!Any(active)) return;
        typename Place::Int value = 0;
        auto i = t;
        for (int k = 0; k < kReductionFanIn; ++k) {
            const auto inside = i < count;
            if (!Any(inside)) break;
            if constexpr (std::is_same_v<Source, Texture<int>>) {
                value = Select(inside, Reduction::Fold(value, tex1Dfetch(source, i)), value);
            } else {
                value = Select(inside, Reduction::Fold(value, Reduction::Of(tex1Dfetch(source, i))), value);
            }
            i = i + threads;
        }
        place.Store(folded, t, value, active);
    }
};

// One thread: result[0] becomes the reduction of the last `count` values, of n elements.
template <class Reduction>
__global__ void FinishFold(Texture<int> values, int count, int n, typename Reduction::Result* result) {
    int value = 0;
    for (int i = 0; i < count; ++i) value = Reduction::Fold(value, tex1Dfetch(values, i));
    result[0] = Reduction::Finish(value, n);
}

// One reduction and its device storage, owned for the length of a scope: the values between the
// passes and the cell that receives the result.
template <class Reduction>
class FrameReduction {
public:
    using Result = typename Reduction::Result;

    // Allocates the storage (once for the reductions of as many elements) and launches the
    // reduction of the width x height elements of `source`. False when the device is out of memory.
    bool Run(Texture<typename Reduction::Element> source, int width, int height) {
        const int64_t n = int64_t{width} * height;
        const int64_t first = ThreadsFor(n), second = ThreadsFor(first);
        // Another reduction of as many elements reuses the storage.
        if (n != elements_) {
            elements_ = -1;
            if (!values_[0].Allocate(static_cast<std::size_t>(first < 1 ? 1 : first) * sizeof(int))) return false;
            if (!values_[1].Allocate(static_cast<std::size_t>(second < 1 ? 1 : second) * sizeof(int))) return false;
            if (!result_.Allocate(sizeof(Result))) return false;
            elements_ = n;
        }
        // The first pass reads the elements; the others, the values of the pass before.
        int64_t count = n;
        int from = 0;
        if (n > kReductionFanIn) {
            device::LaunchLanes<FoldPass<Reduction, Texture<typename Reduction::Element>>>(
                frame::LinearLaunch(first), source, static_cast<int>(n), static_cast<int>(first), values_[0].as<int>());
            count = first;
            while (count > kReductionFanIn) {
                const int64_t threads = ThreadsFor(count);
                device::LaunchLanes<FoldPass<Reduction, Texture<int>>>(
                    frame::LinearLaunch(threads), Values(from, count), static_cast<int>(count),
                    static_cast<int>(threads), values_[1 - from].as<int>());
                from = 1 - from;
                count = threads;
            }
            device::Launch<FinishFold<Reduction>>(frame::ThreadLaunch(), Values(from, count), static_cast<int>(count),
                                                  static_cast<int>(n), result());
        } else {
            // A frame of a few elements: one pass folds them all, and one thread finishes.
            device::LaunchLanes<FoldPass<Reduction, Texture<typename Reduction::Element>>>(
                frame::LinearLaunch(1), source, static_cast<int>(n), 1, values_[0].as<int>());
            device::Launch<FinishFold<Reduction>>(frame::ThreadLaunch(), Values(0, 1), 1, static_cast<int>(n),
                                                  result());
        }
        return true;
    }

    // The result cell on the device.
    Result* result() const { return result_.as<Result>(); }

private:
    // The threads of a pass over `count` values.
    static int64_t ThreadsFor(int64_t count) { return (count + kReductionFanIn - 1) / kReductionFanIn; }
    Texture<int> Values(int buffer, int64_t count) const { return View<int>(values_[buffer].data(), count); }

    device::DeviceBuffer values_[2], result_;
    int64_t elements_ = -1;
};

}  // namespace vexlor
