// The reduction of a whole frame by one block of 256 threads (frame::SingleBlockLaunch()).
//
// Thread t folds the contiguous run of N / 256 elements that starts at element t * (N / 256) and
// stores its value as partials[t]. After the block's one barrier, thread 0 alone folds the 256
// partials, read back from memory, and then the N mod 256 elements left past the last run, so
// that every element enters once. All in signed 32-bit arithmetic; a frame of fewer than 256
// elements is folded by thread 0 alone.
#pragma once

#include <cstddef>

#include "frame/Device.h"
#include "frame/Frame.h"
#include "frame/KernelLanguage.h"
#include "frame/Texture.h"

namespace vexlor {

// A reduction names the Element it reads and the Result it stores, and gives Of(element), an
// element's value, Fold(a, b), which combines two values (0 is the value of no elements), and
// Finish(value, n), the result for the value of n elements.
//
// One block: result[0] becomes the reduction of the width x height elements of `source`.
template <class Reduction>
__global__ void ReduceFrame(Texture<typename Reduction::Element> source, int width, int height, int* partials,
                            typename Reduction::Result* result) {
    const int n = width * height;
    const int run = n / kBlockThreads;
    const int t = LineIndex();  // the thread's place in the one block
    int own = 0;
    for (int k = run * t; k < run * (t + 1); ++k) own = Reduction::Fold(own, Reduction::Of(tex1Dfetch(source, k)));
    partials[t] = own;
    __syncthreads();
    if (t != 0) return;
    int value = 0;
    for (int k = 0; k < kBlockThreads; ++k) value = Reduction::Fold(value, partials[k]);
    for (int k = run * kBlockThreads; k < n; ++k) value = Reduction::Fold(value, Reduction::Of(tex1Dfetch(source, k)));
    result[0] = Reduction::Finish(value, n);
}

// One reduction and its device storage, owned for the length of a scope: the 256 partials,
// zero-filled, and the cell that receives the result.
template <class Reduction>
class FrameReduction {
public:
    using Result = typename Reduction::Result;

    // Allocates the storage and launches the reduction of the width x height elements of
    // `source`. False when the device is out of memory.
    bool Run(Texture<typename Reduction::Element> source, int width, int height) {
        constexpr std::size_t kPartialBytes = kBlockThreads * sizeof(int);
        if (!partials_.Allocate(kPartialBytes)) return false;
        device::Memset(partials_.data(), 0, kPartialBytes);
        if (!result_.Allocate(sizeof(Result))) return false;
        device::Launch<ReduceFrame<Reduction>>(frame::SingleBlockLaunch(), source, width, height, partials_.as<int>(),
                                               result());
        return true;
    }

    // The result cell on the device.
    Result* result() const { return result_.as<Result>(); }

private:
    device::DeviceBuffer partials_, result_;
};

}  // namespace vexlor
