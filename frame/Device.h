// The device layer: the runtime operations that the pipelines call.
//
// Copies, fills and launches are ordered: each begins after all earlier work has finished. Errors
// keep the runtime's numbers that the pipelines test. The CPU backend (DeviceCpu.cpp) runs every
// launch on a pool of worker threads; the CUDA backend (DeviceCuda.cu) forwards to the CUDA
// runtime. Kernels and pipelines do not know which one they run on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

#include "frame/Frame.h"
#include "frame/KernelLanguage.h"
#include "frame/Texture.h"

namespace vexlor::device {

enum Error : int {
    kSuccess = 0,
    kErrorMemoryAllocation = 2,
    kErrorInvalidConfiguration = 9,
    kErrorInvalidValue = 11,
    kErrorInvalidDevicePointer = 17,
    kErrorInvalidTexture = 18,
    kErrorLaunchFailure = 4,
    kErrorLaunchTimeout = 6,
    kErrorLaunchOutOfResources = 7,
    kErrorUnknown = 30,
    kErrorNoKernelImageForDevice = 48,
    kErrorIllegalAddress = 77,
};

enum CopyKind { kHostToDevice = 1, kDeviceToHost = 2, kDeviceToDevice = 3 };

Error Malloc(void** pointer, std::size_t bytes);
Error Free(void* pointer);
Error Memcpy(void* destination, const void* source, std::size_t bytes, CopyKind kind);
Error Memset(void* destination, int value, std::size_t bytes);
Error ThreadSynchronize();
// Returns the last error of any operation and clears it.
Error GetLastError();
// Returns the last error of any operation and keeps it.
Error PeekLastError();
const char* GetErrorString(Error error);

// Records the error of an operation as the last error and returns it.
Error Record(Error error);

// Tests make operations fail through these; nothing else calls them.
namespace testing {
// The k-th device allocation from now (k >= 1) reports kErrorMemoryAllocation; 0 disarms.
void FailAllocation(int k);
// While set, every launch reports a configuration error and is skipped.
void FailLaunches(bool fail);
// While set, every copy and fill reports kErrorLaunchFailure and moves nothing, as after a kernel
// that faulted on the device.
void FailCopies(bool fail);
// While set, every synchronisation reports kErrorLaunchFailure, as after a kernel that faulted.
void FailSynchronizations(bool fail);
// Device allocations made and not yet freed.
std::size_t LiveAllocations();
// Records the sizes of the device allocations requested from now on...
void StartAllocationLog();
// ...until this returns them, oldest first.
std::vector<std::size_t> TakeAllocationLog();
// Worker threads that run the blocks of a launch (at least 1); the default is one per core.
void SetWorkers(int workers);
int Workers();
}  // namespace testing

// Checked by every backend before a launch: injected failures and the limits on grid and block.
Error ValidateLaunch(const LaunchShape& shape);

// A launch over no blocks, as over a frame without pixels, runs nothing and succeeds.
inline bool RunsNothing(const LaunchShape& shape) {
    return shape.grid.x == 0 || shape.grid.y == 0 || shape.grid.z == 0;
}

#if defined(__CUDACC__)
// The layer's number for a runtime result; a failure is cleared from the runtime's last error.
Error FromCuda(cudaError_t error);
#endif

#if defined(__CUDACC__)

template <auto Kernel, class... Args>
Error Launch(const LaunchShape& shape, Args... args) {
    if (RunsNothing(shape)) return kSuccess;
    if (const Error invalid = ValidateLaunch(shape); invalid != kSuccess) return invalid;
    // The launch reports only its own error, not one an earlier call left with the runtime.
    cudaGetLastError();
    Kernel<<<shape.grid, shape.block>>>(args...);
    return Record(FromCuda(cudaGetLastError()));
}

#else

namespace cpu {
// A share of a launch's work: threads [firstThread, lastThread) of each of the consecutive blocks
// [firstBlock, lastBlock).
struct Span {
    uint64_t firstBlock, lastBlock;
    uint32_t firstThread, lastThread;
};
using ThreadRange = void (*)(const void* arguments, const Span& span);
Error Run(const LaunchShape& shape, ThreadRange threads, const void* arguments);

// The index of block `block` of the grid, numbered x fastest, then y, then z.
__forceinline__ uint3 BlockIndexOf(uint64_t block, const uint3& grid) {
    return uint3{static_cast<unsigned>(block % grid.x), static_cast<unsigned>(block / grid.x % grid.y),
                 static_cast<unsigned>(block / grid.x / grid.y)};
}

// Walks the threads of a span with the built-in indices set: row by row (threadIdx.y and .z),
// and within a row through the span's blocks side by side, so that neighbouring blocks of a
// per-pixel launch, whose rows lie next to each other in memory, are read and written as one
// stream. The innermost loop is a plain count over threadIdx.x.
template <class Body>
__forceinline__ void ForEachThread(const Span& span, Body&& body) {
    const uint3 size = blockDim, grid = gridDim;
    const uint3 first = BlockIndexOf(span.firstBlock, grid);
    for (uint32_t t = span.firstThread; t < span.lastThread;) {
        const uint32_t x = t % size.x, row = t / size.x;
        const uint32_t y = row % size.y, z = row / size.y;
        const uint32_t rowEnd = t - x + size.x < span.lastThread ? t - x + size.x : span.lastThread;
        uint3 block = first;
        for (uint64_t b = span.firstBlock; b < span.lastBlock; ++b) {
            vexlor::cpu::blockIndex = vexlor::cpu::Widen(block.x, block.y, block.z);
            if (++block.x == grid.x) {
                block.x = 0;
                if (++block.y == grid.y) block.y = 0, ++block.z;
            }
            for (uint32_t tx = x; tx < x + (rowEnd - t); ++tx) {
                vexlor::cpu::threadIndex = vexlor::cpu::Widen(tx, y, z);
                body();
            }
        }
        t = rowEnd;
    }
}

template <auto Kernel, class Arguments>
void RunThreads(const void* arguments, const Span& span) {
    // A copy of its own, which no store of the kernel can alias.
    const Arguments values = *static_cast<const Arguments*>(arguments);
    ForEachThread(span, [&] { std::apply(Kernel, values); });
}
}  // namespace cpu

// Runs the kernel on every thread of the grid and returns when all have finished.
template <auto Kernel, class... Args>
Error Launch(const LaunchShape& shape, Args... args) {
    const std::tuple<Args...> arguments{args...};
    return cpu::Run(shape, &cpu::RunThreads<Kernel, std::tuple<Args...>>, &arguments);
}

#endif

// Device memory owned for the length of a scope: released when it goes.
class DeviceBuffer {
public:
    DeviceBuffer() = default;
    DeviceBuffer(DeviceBuffer&& other) noexcept : data_(std::exchange(other.data_, nullptr)) {}
    DeviceBuffer& operator=(DeviceBuffer&& other) noexcept {
        if (this != &other) {
            Release();
            data_ = std::exchange(other.data_, nullptr);
        }
        return *this;
    }
    ~DeviceBuffer() { Release(); }

    // False only when the device is out of memory; other errors leave the buffer empty.
    bool Allocate(std::size_t bytes) {
        Release();
        return Malloc(&data_, bytes) != kErrorMemoryAllocation;
    }
    // Allocates `bytes` and copies them from `host`; false only when the device is out of memory.
    bool Upload(const void* host, std::size_t bytes) {
        if (!Allocate(bytes)) return false;
        Memcpy(data_, host, bytes, kHostToDevice);
        return true;
    }
    void Release() {
        if (data_ != nullptr) Free(std::exchange(data_, nullptr));
    }

    void* data() const { return data_; }
    template <class T>
    T* as() const {
        return static_cast<T*>(data_);
    }

private:
    void* data_ = nullptr;
};

}  // namespace vexlor::device
