// The parts of the device layer that every backend shares: the last error, the injected
// failures, the count of live allocations and the launch limits.
#include "runtime/Device.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

#include "runtime/DeviceBackend.h"

namespace vexlor::device {
namespace {

std::atomic<Error> lastError{kSuccess};
std::atomic<int> allocationsUntilFailure{0};
std::atomic<Error> allocationFailure{kErrorMemoryAllocation};
std::atomic<bool> launchesFail{false};
std::atomic<bool> copiesFail{false};
std::atomic<bool> synchronizationsFail{false};
std::atomic<bool> loggingAllocations{false};
std::atomic<int> backendUsers{0};

int LineCutFromEnvironment() {
    const char* wanted = std::getenv("VEXLOR_LINE_SEGMENT");
    if (wanted == nullptr) return 0;
    char* end = nullptr;
    const long n = std::strtol(wanted, &end, 10);
    return *wanted != '\0' && *end == '\0' && n >= 1 && n <= INT32_MAX ? static_cast<int>(n) : 0;
}
std::atomic<int> lineCut{LineCutFromEnvironment()};

// Device allocations not yet freed, so that Free can tell a device pointer from any other.
std::mutex liveMutex;
std::unordered_set<void*>& Live() {
    static std::unordered_set<void*> live;
    return live;
}
std::vector<std::size_t>& AllocationLog() {
    static std::vector<std::size_t> log;
    return log;
}

}  // namespace

Error Record(Error error) {
    if (error != kSuccess) lastError = error;
    return error;
}

Error GetLastError() { return lastError.exchange(kSuccess); }

Error PeekLastError() { return lastError.load(); }

const char* GetErrorString(Error error) {
    switch (error) {
        case kSuccess: return "no error";
        case kErrorMemoryAllocation: return "out of memory";
        case kErrorInvalidConfiguration: return "invalid configuration argument";
        case kErrorInvalidValue: return "invalid argument";
        case kErrorInvalidDevicePointer: return "invalid device pointer";
        case kErrorInvalidTexture: return "invalid texture reference";
        case kErrorLaunchFailure: return "unspecified launch failure";
        case kErrorLaunchTimeout: return "the launch timed out and was terminated";
        case kErrorLaunchOutOfResources: return "too many resources requested for launch";
        case kErrorNoKernelImageForDevice: return "no kernel image is available for execution on the device";
        case kErrorIllegalAddress: return "an illegal memory access was encountered";
        default: return "unknown error";
    }
}

Error Malloc(void** pointer, std::size_t bytes) {
    if (pointer == nullptr) return Record(kErrorInvalidValue);
    *pointer = nullptr;
    if (loggingAllocations) {
        const std::lock_guard lock(liveMutex);
        AllocationLog().push_back(bytes);
    }
    const int countdown = allocationsUntilFailure.load();
    if (countdown > 0 && allocationsUntilFailure.fetch_sub(1) == 1) return Record(allocationFailure.load());
    if (bytes == 0) return kSuccess;
    void* memory = backend::Allocate(bytes);
    if (memory == nullptr) return Record(kErrorMemoryAllocation);
    try {
        const std::lock_guard lock(liveMutex);
        Live().insert(memory);
    } catch (...) {
        backend::Release(memory);
        return Record(kErrorMemoryAllocation);
    }
    *pointer = memory;
    return kSuccess;
}

Error Free(void* pointer) {
    if (pointer == nullptr) return kSuccess;
    {
        const std::lock_guard lock(liveMutex);
        if (Live().erase(pointer) == 0) return Record(kErrorInvalidDevicePointer);
    }
    backend::Release(pointer);
    return kSuccess;
}

Error Memcpy(void* destination, const void* source, std::size_t bytes, CopyKind kind) {
    if (bytes == 0) return kSuccess;
    if (destination == nullptr || source == nullptr || kind < kHostToDevice || kind > kDeviceToDevice)
        return Record(kErrorInvalidValue);
    if (copiesFail) return Record(kErrorLaunchFailure);
    return Record(backend::Copy(destination, source, bytes, kind));
}

Error Memset(void* destination, int value, std::size_t bytes) {
    if (bytes == 0) return kSuccess;
    if (destination == nullptr) return Record(kErrorInvalidValue);
    if (copiesFail) return Record(kErrorLaunchFailure);
    return Record(backend::Fill(destination, value, bytes));
}

Error ThreadSynchronize() {
    if (synchronizationsFail) return Record(kErrorLaunchFailure);
    return Record(backend::Synchronize());
}

Error ValidateLaunch(const LaunchShape& shape) {
    const dim3 g = shape.grid, b = shape.block;
    const bool fits = g.x >= 1 && g.y >= 1 && g.z >= 1 && g.x <= 0x7FFFFFFFu && g.y <= 65535 && g.z <= 65535 &&
                      b.x >= 1 && b.y >= 1 && b.z >= 1 && b.x <= 1024 && b.y <= 1024 && b.z <= 64 &&
                      uint64_t{b.x} * b.y * b.z <= 1024;
    if (!fits || launchesFail) return Record(kErrorInvalidConfiguration);
    return kSuccess;
}

BackendUser::BackendUser() { ++backendUsers; }

BackendUser::~BackendUser() {
    if (--backendUsers == 0) backend::Idle();
}

namespace testing {

void FailAllocation(int k, Error error) {
    allocationFailure = error;
    allocationsUntilFailure = k > 0 ? k : 0;
}

void FailLaunches(bool fail) { launchesFail = fail; }

void CutLinesEvery(int n) { lineCut = n > 0 ? n : 0; }

int LineCut() { return lineCut.load(); }

void FailCopies(bool fail) { copiesFail = fail; }

void FailSynchronizations(bool fail) { synchronizationsFail = fail; }

std::size_t LiveAllocations() {
    const std::lock_guard lock(liveMutex);
    return Live().size();
}

void StartAllocationLog() {
    const std::lock_guard lock(liveMutex);
    AllocationLog().clear();
    loggingAllocations = true;
}

std::vector<std::size_t> TakeAllocationLog() {
    const std::lock_guard lock(liveMutex);
    loggingAllocations = false;
    return std::exchange(AllocationLog(), {});
}

}  // namespace testing
}  // namespace vexlor::device
