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

// A fold: Of(element) is an element's value, Fold(a, b) combines two values, and 0 is the value of
// no elements.
struct SumOfBytes {
    __device__ __forceinline__ static int Of(unsigned char element) { return element; }
    __device__ __forceinline__ static int Fold(int a, int b) { return a + b; }
};

// Folds the width x height elements of `source`. Returns true in thread 0 alone, with the frame's
// value in `value`; the other threads return false once they have passed the barrier.
template <class Reduction, class Element>
__device__ __forceinline__ bool ReduceFrame(const TextureReference<Element>& source, int width, int height,
                                            int* partials, int& value) {
    const int n = width * height;
    const int run = n / kBlockThreads;
    const int t = GridThreadX();
    int own = 0;
    for (int k = run * t; k < run * (t + 1); ++k) own = Reduction::Fold(own, Reduction::Of(tex1Dfetch(source, k)));
    partials[t] = own;
    __syncthreads();
    if (t != 0) return false;
    value = 0;
    for (int k = 0; k < kBlockThreads; ++k) value = Reduction::Fold(value, partials[k]);
    for (int k = run * kBlockThreads; k < n; ++k) value = Reduction::Fold(value, Reduction::Of(tex1Dfetch(source, k)));
    return true;
}

// The device storage of one reduction, owned for the length of a scope: the 256 partials,
// zero-filled, and the cell that receives the result.
template <class Result>
class FrameReduction {
public:
    // Allocates the storage, then runs Kernel(width, height, partials, result cell) as one block
    // between two waits for the device. False when the device is out of memory.
    template <auto Kernel>
    bool Run(int width, int height) {
        constexpr std::size_t kPartialBytes = kBlockThreads * sizeof(int);
        if (!partials_.Allocate(kPartialBytes)) return false;
        device::Memset(partials_.data(), 0, kPartialBytes);
        if (!result_.Allocate(sizeof(Result))) return false;
        device::ThreadSynchronize();
        device::Launch<Kernel>(frame::SingleBlockLaunch(), width, height, partials_.as<int>(), result());
        device::ThreadSynchronize();
        return true;
    }

    Result* result() const { return result_.as<Result>(); }

private:
    device::DeviceBuffer partials_, result_;
};

}  // namespace vexlor
