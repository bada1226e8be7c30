// The reduction of a whole frame in two launches: 256 threads each fold a run, and one thread
// folds what they found.
//
// Thread t of the first launch folds the contiguous run of N / 256 elements that starts at element
// t * (N / 256) and stores its value as partials[t]. The one thread of the second launch folds the
// 256 partials, read back from memory, and then the N mod 256 elements left past the last run, so
// that every element enters once. All in signed 32-bit arithmetic; a frame of fewer than 256
// elements is folded by the second launch alone.
#pragma once

#include <cstddef>

#include "language/Kernel.h"
#include "runtime/Device.h"

namespace vexlor {

// A reduction names the Element it reads and the Result it stores, and gives Of(element), an
// element's value, Fold(a, b), which combines two values (0 is the value of no elements), and
// Finish(value, n), the result for the value of n elements.
//
// One block of 256 threads: partials[t] becomes the value of run t of the width x height
// elements of `source`.
template <class Reduction>
__global__ void FoldRuns(Texture<typename Reduction::Element> source, int width, int height, int* partials) {
    const int run = width * height / kBlockThreads;
    const int t = LineIndex();
    int own = 0;
    for (int k = run * t; k < run * (t + 1); ++k) own = Reduction::Fold(own, Reduction::Of(tex1Dfetch(source, k)));
    partials[t] = own;
}

// One thread: result[0] becomes the reduction of the partials and of the elements past the runs.
template <class Reduction>
__global__ void FoldPartials(Texture<typename Reduction::Element> source, int width, int height,
                             Texture<int> partials, typename Reduction::Result* result) {
    const int n = width * height;
    const int run = n / kBlockThreads;
    int value = 0;
    for (int k = 0; k < kBlockThreads; ++k) value = Reduction::Fold(value, tex1Dfetch(partials, k));
    for (int k = run * kBlockThreads; k < n; ++k) value = Reduction::Fold(value, Reduction::Of(tex1Dfetch(source, k)));
    result[0] = Reduction::Finish(value, n);
}

// One reduction and its device storage, owned for the length of a scope: the 256 partials and
// the cell that receives the result.
template <class Reduction>
class FrameReduction {
public:
    using Result = typename Reduction::Result;

    // Allocates the storage and launches the reduction of the width x height elements of
    // `source`. False when the device is out of memory.
    bool Run(Texture<typename Reduction::Element> source, int width, int height) {
        // Every partial is written by the first launch.
        if (!partials_.Allocate(kBlockThreads * sizeof(int))) return false;
        if (!result_.Allocate(sizeof(Result))) return false;
        device::Launch<FoldRuns<Reduction>>(frame::BlockLaunch(), source, width, height, partials_.as<int>());
        device::Launch<FoldPartials<Reduction>>(frame::ThreadLaunch(), source, width, height,
                                                View<int>(partials_.data(), kBlockThreads), result());
        return true;
    }

    // The result cell on the device.
    Result* result() const { return result_.as<Result>(); }

private:
    device::DeviceBuffer partials_, result_;
};

}  // namespace vexlor
