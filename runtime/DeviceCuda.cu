// The CUDA backend: device memory, copies and waits go to the CUDA runtime, and launches are the
// runtime's own (Device.h). Texture references are views in constant memory, written at bind.
//
// Everything the library issues goes to one stream of its own, created blocking, so that it starts
// after the caller's earlier work on the default stream; a wait is for that stream alone, not for
// the application's other work on the device. Frame-sized copies from and to the host go through
// pinned staging memory that the backend keeps, in pieces, so that the copy of one piece on the
// host runs beside the transfer of the one before it.
#include <cuda_runtime.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "runtime/Device.h"
#include "runtime/DeviceBackend.h"

namespace vexlor::device {

Error FromCuda(cudaError_t error) {
    // The caller reports the error, so the runtime's copy of it is cleared, and a later good
    // launch does not find it. (An error that leaves the context unusable stays with it.)
    if (error != cudaSuccess) cudaGetLastError();
    switch (error) {
        case cudaSuccess: return kSuccess;
        case cudaErrorMemoryAllocation: return kErrorMemoryAllocation;
        case cudaErrorInvalidConfiguration: return kErrorInvalidConfiguration;
        case cudaErrorInvalidValue: return kErrorInvalidValue;
        case cudaErrorInvalidDevicePointer: return kErrorInvalidDevicePointer;
        case cudaErrorInvalidTexture: return kErrorInvalidTexture;
        case cudaErrorLaunchFailure: return kErrorLaunchFailure;
        case cudaErrorLaunchTimeout: return kErrorLaunchTimeout;
        case cudaErrorLaunchOutOfResources: return kErrorLaunchOutOfResources;
        case cudaErrorNoKernelImageForDevice: return kErrorNoKernelImageForDevice;
        case cudaErrorIllegalAddress: return kErrorIllegalAddress;
        default: return kErrorUnknown;
    }
}

namespace {

// Copies at least this large go through the staging memory, in pieces of this size; smaller ones
// are staged by the runtime itself.
constexpr std::size_t kStagedBytes = std::size_t{1} << 20;

// What the backend keeps between calls, under the lock of the effect calls (the library's own
// lock); the mutex covers tests and tools that call the layer directly.
struct Kept {
    std::mutex mutex;
    cudaStream_t stream = nullptr;
    bool pools = false;  // stream-ordered allocation (cudaMallocAsync) is there
    // Pinned host memory for staging, and how much of it the copies since the last wait have
    // used: a region is reused only once the transfer that read or wrote it is known to be done.
    char* staging = nullptr;
    std::size_t stagingBytes = 0, stagingUsed = 0;
    // Staging memory outgrown since the last wait, released at the next one.
    std::vector<char*> retired;
};

Kept& State() {
    static Kept kept;
    return kept;
}

cudaStream_t StreamLocked(Kept& kept) {
    if (kept.stream == nullptr) {
        cudaStreamCreateWithFlags(&kept.stream, cudaStreamDefault);
        int device = 0, pools = 0;
        if (cudaGetDevice(&device) == cudaSuccess &&
            cudaDeviceGetAttribute(&pools, cudaDevAttrMemoryPoolsSupported, device) == cudaSuccess && pools != 0) {
            // The pool keeps what is freed; the backend's own caller keeps blocks too, and gives
            // them back when the last effect object goes.
            cudaMemPool_t pool = nullptr;
            if (cudaDeviceGetDefaultMemPool(&pool, device) == cudaSuccess) {
                uint64_t threshold = UINT64_MAX;
                cudaMemPoolSetAttribute(pool, cudaMemPoolAttrReleaseThreshold, &threshold);
                kept.pools = true;
            }
        }
        cudaGetLastError();
    }
    return kept.stream;
}

// A region of `bytes` of pinned staging memory for a copy issued now; null when none can be had.
char* StagingLocked(Kept& kept, std::size_t bytes) {
    if (kept.stagingUsed + bytes > kept.stagingBytes) {
        // Outgrown: a larger block, and the old one kept until the transfers from it are done.
        const std::size_t wanted = std::max(kept.stagingBytes * 2, kept.stagingUsed + bytes);
        char* larger = nullptr;
        if (cudaHostAlloc(reinterpret_cast<void**>(&larger), wanted, cudaHostAllocDefault) != cudaSuccess) {
            cudaGetLastError();
            return nullptr;
        }
        if (kept.staging != nullptr) kept.retired.push_back(kept.staging);
        kept.staging = larger;
        kept.stagingBytes = wanted;
        kept.stagingUsed = 0;
    }
    char* region = kept.staging + kept.stagingUsed;
    kept.stagingUsed += bytes;
    return region;
}

// After a wait nothing is in flight: the staging memory is free again.
void AfterWaitLocked(Kept& kept) {
    kept.stagingUsed = 0;
    for (char* old : kept.retired) cudaFreeHost(old);
    kept.retired.clear();
}

Error WaitLocked(Kept& kept) {
    const Error error = FromCuda(cudaStreamSynchronize(StreamLocked(kept)));
    AfterWaitLocked(kept);
    return error;
}

}  // namespace

cudaStream_t LibraryStream() {
    Kept& kept = State();
    const std::lock_guard lock(kept.mutex);
    return StreamLocked(kept);
}

namespace backend {

void* Allocate(std::size_t bytes) {
    Kept& kept = State();
    void* memory = nullptr;
    const std::lock_guard lock(kept.mutex);
    const cudaStream_t stream = StreamLocked(kept);
    const cudaError_t result = kept.pools ? cudaMallocAsync(&memory, bytes, stream) : cudaMalloc(&memory, bytes);
    return FromCuda(result) == kSuccess ? memory : nullptr;
}

void Release(void* memory) {
    Kept& kept = State();
    const std::lock_guard lock(kept.mutex);
    if (kept.pools) {
        cudaFreeAsync(memory, StreamLocked(kept));
    } else {
        cudaFree(memory);
    }
    cudaGetLastError();
}

Error Copy(void* destination, const void* source, std::size_t bytes, CopyKind kind) {
    Kept& kept = State();
    const std::lock_guard lock(kept.mutex);
    const cudaStream_t stream = StreamLocked(kept);
    if (kind == kDeviceToDevice)
        return FromCuda(cudaMemcpyAsync(destination, source, bytes, cudaMemcpyDeviceToDevice, stream));
    char* staging = bytes >= kStagedBytes ? StagingLocked(kept, bytes) : nullptr;
    if (kind == kHostToDevice) {
        if (staging == nullptr) return FromCuda(cudaMemcpyAsync(destination, source, bytes, cudaMemcpyHostToDevice, stream));
        // Piece by piece: the host copies the next piece while the device takes the last one.
        for (std::size_t first = 0; first < bytes; first += kStagedBytes) {
            const std::size_t piece = std::min(kStagedBytes, bytes - first);
            std::memcpy(staging + first, static_cast<const char*>(source) + first, piece);
            const Error error = FromCuda(cudaMemcpyAsync(static_cast<char*>(destination) + first, staging + first,
                                                         piece, cudaMemcpyHostToDevice, stream));
            if (error != kSuccess) return error;
        }
        return kSuccess;
    }
    // To the host: the call's one wait. Nothing reaches the destination when the work before the
    // copy, or the copy, failed.
    if (staging == nullptr) {
        const Error error = FromCuda(cudaMemcpyAsync(destination, source, bytes, cudaMemcpyDeviceToHost, stream));
        const Error waited = WaitLocked(kept);
        return error != kSuccess ? error : waited;
    }
    Error error = FromCuda(cudaMemcpyAsync(staging, source, bytes, cudaMemcpyDeviceToHost, stream));
    const Error waited = WaitLocked(kept);
    if (error == kSuccess) error = waited;
    if (error == kSuccess) std::memcpy(destination, staging, bytes);
    return error;
}

Error Fill(void* destination, int value, std::size_t bytes) {
    Kept& kept = State();
    const std::lock_guard lock(kept.mutex);
    return FromCuda(cudaMemsetAsync(destination, value, bytes, StreamLocked(kept)));
}

Error Synchronize() {
    Kept& kept = State();
    const std::lock_guard lock(kept.mutex);
    return WaitLocked(kept);
}

// The last effect object went: the stream and the staging memory go too, and the pool gives its
// memory back to the device.
int64_t PieceWork() { return kDevicePieceWork; }

void Idle() {
    Kept& kept = State();
    const std::lock_guard lock(kept.mutex);
    if (kept.stream == nullptr) return;
    WaitLocked(kept);
    cudaFreeHost(kept.staging);
    kept.staging = nullptr;
    kept.stagingBytes = kept.stagingUsed = 0;
    cudaStreamDestroy(kept.stream);
    kept.stream = nullptr;
    if (kept.pools) {
        int device = 0;
        cudaMemPool_t pool = nullptr;
        if (cudaGetDevice(&device) == cudaSuccess && cudaDeviceGetDefaultMemPool(&pool, device) == cudaSuccess)
            cudaMemPoolTrimTo(pool, 0);
    }
    cudaGetLastError();
}

}  // namespace backend

namespace testing {
// The device schedules its own blocks.
void SetWorkers(int) {}
int Workers() { return 1; }
const char* InstructionSetLevel() { return "device"; }
int RunningWorkerThreads() { return 0; }
}  // namespace testing

}  // namespace vexlor::device
