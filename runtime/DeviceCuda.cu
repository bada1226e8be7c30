// The CUDA backend: device memory, copies and waits go to the CUDA runtime, and launches are the
// runtime's own (Device.h). Texture references are views in constant memory, written at bind.
#include <cuda_runtime.h>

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

namespace backend {

void* Allocate(std::size_t bytes) {
    void* memory = nullptr;
    return FromCuda(cudaMalloc(&memory, bytes)) == kSuccess ? memory : nullptr;
}

void Release(void* memory) { cudaFree(memory); }

Error Copy(void* destination, const void* source, std::size_t bytes, CopyKind kind) {
    const cudaMemcpyKind cudaKind = kind == kHostToDevice   ? cudaMemcpyHostToDevice
                                    : kind == kDeviceToHost ? cudaMemcpyDeviceToHost
                                                            : cudaMemcpyDeviceToDevice;
    return FromCuda(cudaMemcpy(destination, source, bytes, cudaKind));
}

Error Fill(void* destination, int value, std::size_t bytes) {
    return FromCuda(cudaMemset(destination, value, bytes));
}

Error Synchronize() { return FromCuda(cudaDeviceSynchronize()); }

// The runtime keeps nothing of ours between launches.
void Idle() {}

}  // namespace backend

namespace testing {
// The device schedules its own blocks.
void SetWorkers(int) {}
int Workers() { return 1; }
const char* InstructionSetLevel() { return "device"; }
int RunningWorkerThreads() { return 0; }
}  // namespace testing

}  // namespace vexlor::device
