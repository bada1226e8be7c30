// The parts of the device layer that every backend shares: the last error, the injected
// failures, the memory kept between calls, the count of live allocations, the counts of what the
// layer asked of the backend, and the launch limits.
#include "runtime/Device.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "runtime/DeviceBackend.h"
#include "runtime/Platform.h"

#if defined(__SANITIZE_ADDRESS__)
#define VEXLOR_POISON_KEPT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXLOR_POISON_KEPT 1
#endif
#endif
#if defined(VEXLOR_POISON_KEPT)
#include <sanitizer/asan_interface.h>
#else
#define ASAN_POISON_MEMORY_REGION(address, bytes) ((void)(address), (void)(bytes))
#define ASAN_UNPOISON_MEMORY_REGION(address, bytes) ((void)(address), (void)(bytes))
#endif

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

int64_t PieceWorkFromEnvironment() {
    const char* wanted = std::getenv("VEXLOR_PIECE_WORK");
    if (wanted == nullptr) return 0;
    char* end = nullptr;
    const long long n = std::strtoll(wanted, &end, 10);
    return *wanted != '\0' && *end == '\0' && n >= 1 ? n : 0;
}
std::atomic<int64_t> pieceWork{PieceWorkFromEnvironment()};

std::atomic<uint64_t> backendAllocations{0}, waits{0}, fills{0}, launches{0}, launchedThreads{0};
std::atomic<uint64_t> copies[3]{}, copiedBytes[3]{};

// Memory that was freed, kept for the next allocation of the same size: a steady run of calls on
// frames of one size then allocates nothing from the backend, and no release waits for the device
// between kernels (the backend's copies and launches run in order, so the next user of a block
// starts after the last one finished). The blocks go back to the backend when the last effect
// object goes, or when the backend runs out of memory. Under AddressSanitizer a kept block is
// poisoned, so that a use after release is still caught.
class KeptMemory {
public:
    void* Take(std::size_t bytes) {
        const std::lock_guard lock(mutex_);
        for (auto block = blocks_.begin(); block != blocks_.end(); ++block) {
            if (block->bytes != bytes) continue;
            void* memory = block->memory;
            blocks_.erase(block);
            ASAN_UNPOISON_MEMORY_REGION(memory, bytes);
            return memory;
        }
        return nullptr;
    }
    void Keep(void* memory, std::size_t bytes) {
        void* oldest = nullptr;
        {
            const std::lock_guard lock(mutex_);
            ASAN_POISON_MEMORY_REGION(memory, bytes);
            blocks_.push_back({memory, bytes});
            if (blocks_.size() > kMostKept) {
                oldest = blocks_.front().memory;
                ASAN_UNPOISON_MEMORY_REGION(oldest, blocks_.front().bytes);
                blocks_.erase(blocks_.begin());
            }
        }
        if (oldest != nullptr) backend::Release(oldest);
    }
    void Clear() {
        std::vector<Block> blocks;  // the storage goes with it, so that an unloaded library leaves none
        {
            const std::lock_guard lock(mutex_);
            blocks.swap(blocks_);
        }
        for (const Block& block : blocks) {
            ASAN_UNPOISON_MEMORY_REGION(block.memory, block.bytes);
            backend::Release(block.memory);
        }
    }

private:
    // More than the buffers of any one call and the result kept from the last.
    static constexpr std::size_t kMostKept = 32;
    struct Block {
        void* memory;
        std::size_t bytes;
    };
    platform::Lock mutex_;
    std::vector<Block> blocks_;
};

// Never destroyed: blocks may be released after static destructors have run.
KeptMemory& Kept() {
    alignas(KeptMemory) static unsigned char storage[sizeof(KeptMemory)];
    static KeptMemory* const kept = new (storage) KeptMemory;
    return *kept;
}

// Memory from the backend: the kept memory first given back when it runs out.
void* AllocateFromBackend(std::size_t bytes) {
    ++backendAllocations;
    void* memory = backend::Allocate(bytes);
    if (memory != nullptr) return memory;
    Kept().Clear();
    return backend::Allocate(bytes);
}

// Device allocations not yet freed, with their sizes, so that Free can tell a device pointer from
// any other and keep the memory for the next allocation of its size.
platform::Lock liveMutex;
std::unordered_map<void*, std::size_t>& Live() {
    static std::unordered_map<void*, std::size_t> live;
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
    void* memory = Kept().Take(bytes);
    if (memory == nullptr) memory = AllocateFromBackend(bytes);
    if (memory == nullptr) return Record(kErrorMemoryAllocation);
    try {
        const std::lock_guard lock(liveMutex);
        Live().emplace(memory, bytes);
    } catch (...) {
        backend::Release(memory);
        return Record(kErrorMemoryAllocation);
    }
    *pointer = memory;
    return kSuccess;
}

Error Free(void* pointer) {
    if (pointer == nullptr) return kSuccess;
    std::size_t bytes = 0;
    {
        const std::lock_guard lock(liveMutex);
        const auto live = Live().find(pointer);
        if (live == Live().end()) return Record(kErrorInvalidDevicePointer);
        bytes = live->second;
        Live().erase(live);
    }
    try {
        Kept().Keep(pointer, bytes);
    } catch (...) {
        backend::Release(pointer);
    }
    return kSuccess;
}

Error Memcpy(void* destination, const void* source, std::size_t bytes, CopyKind kind) {
    if (bytes == 0) return kSuccess;
    if (destination == nullptr || source == nullptr || kind < kHostToDevice || kind > kDeviceToDevice)
        return Record(kErrorInvalidValue);
    if (copiesFail) return Record(kErrorLaunchFailure);
    // A copy to the host waits for the device, and reports what a wait would.
    if (kind == kDeviceToHost) {
        ++waits;
        if (synchronizationsFail) return Record(kErrorLaunchFailure);
    }
    ++copies[kind - 1];
    copiedBytes[kind - 1] += bytes;
    return Record(backend::Copy(destination, source, bytes, kind));
}

Error Memset(void* destination, int value, std::size_t bytes) {
    if (bytes == 0) return kSuccess;
    if (destination == nullptr) return Record(kErrorInvalidValue);
    if (copiesFail) return Record(kErrorLaunchFailure);
    ++fills;
    return Record(backend::Fill(destination, value, bytes));
}

Error ThreadSynchronize() {
    ++waits;
    if (synchronizationsFail) return Record(kErrorLaunchFailure);
    return Record(backend::Synchronize());
}

Error ValidateLaunch(const LaunchShape& shape) {
    const dim3 g = shape.grid, b = shape.block;
    const bool fits = g.x >= 1 && g.y >= 1 && g.z >= 1 && g.x <= 0x7FFFFFFFu && g.y <= 65535 && g.z <= 65535 &&
                      b.x >= 1 && b.y >= 1 && b.z >= 1 && b.x <= 1024 && b.y <= 1024 && b.z <= 64 &&
                      uint64_t{b.x} * b.y * b.z <= 1024;
    if (!fits || launchesFail) return Record(kErrorInvalidConfiguration);
    ++launches;
    launchedThreads += uint64_t{g.x} * g.y * g.z * b.x * b.y * b.z;
    return kSuccess;
}

uint32_t BlocksPerPiece(const LaunchShape& shape, int64_t workPerThread) {
    const int64_t forced = pieceWork.load(), limit = forced > 0 ? forced : backend::PieceWork();
    const dim3 g = shape.grid, b = shape.block;
    // A launch that the backend will refuse is left whole, to be refused as it is.
    if (limit <= 0 || shape.cooperative || g.x > 0x7FFFFFFFu || g.y > 65535 || g.z > 65535 ||
        uint64_t{b.x} * b.y * b.z > 1024)
        return g.x;
    const uint64_t threadsPerBlock = uint64_t{b.x} * b.y * b.z * g.y * g.z;
    const auto work = static_cast<uint64_t>(std::max<int64_t>(workPerThread, 1));
    const uint64_t blocks = static_cast<uint64_t>(limit) / threadsPerBlock / work;
    return static_cast<uint32_t>(std::clamp<uint64_t>(blocks, 1, std::max(g.x, 1u)));
}

int64_t StepsInOneBlockPiece(const LaunchShape& shape) {
    const int64_t forced = pieceWork.load(), limit = forced > 0 ? forced : backend::PieceWork();
    if (limit <= 0 || shape.cooperative) return INT64_MAX;
    const uint64_t threadsPerBlock =
        std::max<uint64_t>(uint64_t{shape.block.x} * shape.block.y * shape.block.z * shape.grid.y * shape.grid.z, 1);
    return std::max<int64_t>(static_cast<int64_t>(static_cast<uint64_t>(limit) / threadsPerBlock), 1);
}

BackendUser::BackendUser() { ++backendUsers; }

BackendUser::~BackendUser() {
    if (--backendUsers == 0) {
        backend::Synchronize();
        Kept().Clear();
        backend::Idle();
    }
}

namespace testing {

void FailAllocation(int k, Error error) {
    allocationFailure = error;
    allocationsUntilFailure = k > 0 ? k : 0;
}

void FailLaunches(bool fail) { launchesFail = fail; }

void CutLinesEvery(int n) { lineCut = n > 0 ? n : 0; }

int LineCut() { return lineCut.load(); }

void LimitPieceWork(int64_t work) { pieceWork = work > 0 ? work : 0; }

int64_t PieceWork() { return pieceWork.load(); }

void FailCopies(bool fail) { copiesFail = fail; }

void FailSynchronizations(bool fail) { synchronizationsFail = fail; }

DeviceCounts Counts() {
    DeviceCounts counts;
    counts.allocations = backendAllocations;
    counts.waits = waits;
    counts.fills = fills;
    counts.launches = launches;
    counts.threads = launchedThreads;
    for (int kind = 0; kind < 3; ++kind) {
        counts.copies[kind] = copies[kind];
        counts.copiedBytes[kind] = copiedBytes[kind];
    }
    return counts;
}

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
