// The device layer: the runtime operations that the pipelines call.
//
// Copies, fills and launches are ordered: each begins after all earlier work has finished. Errors
// keep the runtime's numbers that the pipelines test. The CPU backend (DeviceCpu.cpp) runs every
// launch on a pool of worker threads; the CUDA backend (DeviceCuda.cu) forwards to the CUDA
// runtime. Kernels and pipelines do not know which one they run on.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "language/Cuda.h"
#include "language/Frame.h"
#include "language/Lanes.h"
#include "language/Texture.h"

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

// Whether kernels reach host memory where it lies: on the CPU backend device memory is host memory.
#if defined(VEXLOR_CUDA_BUILD)
inline constexpr bool kKernelsReachHostMemory = false;
#else
inline constexpr bool kKernelsReachHostMemory = true;
#endif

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
// The k-th device allocation from now (k >= 1) reports `error`; 0 disarms.
void FailAllocation(int k, Error error = kErrorMemoryAllocation);
// While set, every launch reports a configuration error and is skipped.
void FailLaunches(bool fail);
// While set, every copy and fill reports kErrorLaunchFailure and moves nothing, as after a kernel
// that faulted on the device.
void FailCopies(bool fail);
// While set, every synchronisation reports kErrorLaunchFailure, as after a kernel that faulted.
void FailSynchronizations(bool fail);
// Device allocations made and not yet freed.
std::size_t LiveAllocations();
// What the layer has asked of the backend since the process started: the allocations it could not
// serve from the memory it keeps, the waits for the device (synchronisations, and copies to the
// host, which wait for the work before them), the fills, and the copies and their bytes by kind
// (kHostToDevice - 1 first), and the launches with the threads of their grids.
struct DeviceCounts {
    uint64_t allocations = 0, waits = 0, fills = 0, launches = 0, threads = 0;
    uint64_t copies[3] = {}, copiedBytes[3] = {};
};
DeviceCounts Counts();
// Records the sizes of the device allocations requested from now on...
void StartAllocationLog();
// ...until this returns them, oldest first.
std::vector<std::size_t> TakeAllocationLog();
// Worker threads that run the blocks of a launch (at least 1); the default is one per CPU that the
// process may run on, or VEXLOR_THREADS.
void SetWorkers(int workers);
int Workers();
// The instruction-set level whose thread walkers run launches: "baseline", "x86-64-v3" or
// "x86-64-v4" on the CPU backend (VEXLOR_ISA lowers it), "device" on a GPU.
const char* InstructionSetLevel();
// Worker threads started and not yet joined (CPU backend; the calling thread is not counted).
int RunningWorkerThreads();
// While n >= 1, line passes cut their lines every n positions on the CPU backend too, as the GPU
// does every 64; 0 leaves the cut to the backend. Starts as VEXLOR_LINE_SEGMENT, when that is set
// to a number from 1 up.
void CutLinesEvery(int n);
int LineCut();
// While work >= 1, launches cut in pieces (LaunchLanesInPieces) are cut into pieces of at most
// `work` units of work on the CPU backend too, or of one block where a block holds more; 0 leaves
// the cut to the backend. Starts as VEXLOR_PIECE_WORK, when that is set to a number from 1 up.
void LimitPieceWork(int64_t work);
int64_t PieceWork();
}  // namespace testing

// Held by every effect object while it lives. When the last one goes, the backend lets go of what
// it keeps between launches: the CPU backend stops and joins its worker threads, and the next
// launch starts them again. So no thread of the library is left to start, run or wait for while
// the library is unloaded, and no thread is started or joined while it is loaded or unloaded.
class BackendUser {
public:
    BackendUser();
    ~BackendUser();
    BackendUser(const BackendUser&) = delete;
    BackendUser& operator=(const BackendUser&) = delete;
};

// Checked by every backend before a launch: injected failures and the limits on grid and block.
Error ValidateLaunch(const LaunchShape& shape);

// A launch over no blocks, as over a frame without pixels, runs nothing and succeeds.
inline bool RunsNothing(const LaunchShape& shape) {
    return shape.grid.x == 0 || shape.grid.y == 0 || shape.grid.z == 0;
}

// A launch whose threads each run a loop of a length the caller chose (taps, samples) is cut along
// its row of blocks into launches of bounded work, so that no launch outlasts a display's
// watchdog, which would lose the device's context for the rest of the process. The work is
// counted in steps of those loops (a gather and a few operations each) summed over a piece's
// threads. A GPU's pieces hold at most kDevicePieceWork: well under a second even for a low-end
// GPU whose every step misses the cache, and still 43,000 threads (all that a mid-range GPU runs
// at once) of 12,000 steps each. A piece is one block at least: a single thread's loop is not cut.
// The CPU backend, which no watchdog stops, runs the whole launch at once unless
// testing::LimitPieceWork asks for pieces.
inline constexpr int64_t kDevicePieceWork = int64_t{1} << 29;

// The blocks of each piece when a launch of `shape` whose threads run `workPerThread` steps each
// (counted as 1 below 1) is cut: the whole row of blocks where it is not cut.
uint32_t BlocksPerPiece(const LaunchShape& shape, int64_t workPerThread);

// The most steps that each thread of `shape` may run in a piece of one block; INT64_MAX where
// launches are not cut. A kernel whose threads' loops are longer runs them a range at a time.
int64_t StepsInOneBlockPiece(const LaunchShape& shape);

// Calls launchPiece(piece's shape, GridPiece) for every piece of the launch, in order, and stops at
// the first error.
template <class LaunchPiece>
Error LaunchEveryPiece(const LaunchShape& shape, int64_t workPerThread, const LaunchPiece& launchPiece) {
    const uint32_t step = BlocksPerPiece(shape, workPerThread);
    LaunchShape pieceShape = shape;
    for (uint32_t first = 0; first < shape.grid.x; first += step) {
        pieceShape.grid.x = std::min(step, shape.grid.x - first);
        const Error error = launchPiece(pieceShape, GridPiece{first, shape.grid.x});
        if (error != kSuccess) return error;
    }
    return kSuccess;
}

#if defined(__CUDACC__)
// The layer's number for a runtime result; a failure is cleared from the runtime's last error.
Error FromCuda(cudaError_t error);
// The stream that every launch, copy and fill of the library goes to, in order. It waits for the
// work issued before on the default stream, as the default stream's own work would.
cudaStream_t LibraryStream();
#endif

#if defined(__CUDACC__)

template <auto Kernel, class... Args>
Error Launch(const LaunchShape& shape, Args... args) {
    if (RunsNothing(shape)) return kSuccess;
    if (const Error invalid = ValidateLaunch(shape); invalid != kSuccess) return invalid;
    // The launch reports only its own error, not one an earlier call left with the runtime.
    cudaGetLastError();
    Kernel<<<shape.grid, shape.block, 0, LibraryStream()>>>(args...);
    return Record(FromCuda(cudaGetLastError()));
}

#else

namespace cpu {
// A share of a launch's work: positions [firstX, lastX) of the rows [firstRow, lastRow) of the
// grid of threads, row r being the threads at gridPosition.y = r mod (gridDim.y * blockDim.y) and
// gridPosition.z = r / (gridDim.y * blockDim.y).
struct Span {
    uint64_t firstRow, lastRow;
    uint64_t firstX, lastX;
};
using ThreadRange = void (*)(const void* arguments, const Span& span);

// The thread walker of a kernel, compiled once for each instruction-set level that the backend
// picks from at run time (DeviceCpu.cpp): the x86-64 baseline, x86-64-v3 (AVX2, FMA and BMI2; the
// kernels are built without contraction, so FMA never joins their products) and x86-64-v4
// (AVX-512). Elsewhere only the baseline.
struct ThreadWalkers {
    ThreadRange baseline, v3, v4;
};
// Runs the threads of `shape`, a piece of a launch (the whole launch when piece.first is 0 and
// piece.blocks is shape.grid.x), at their places in the whole launch.
Error Run(const LaunchShape& shape, const ThreadWalkers& walkers, const void* arguments, const GridPiece& piece);

// Walks the threads of a span: a row at a time, and along the row in a loop whose iterations
// the compiler may run side by side in vector lanes. Threads of a launch without barriers are
// independent (no thread reads what another writes), so their order is free, as on the GPU.
template <class Body>
__forceinline__ void ForEachThread(const Span& span, Body&& body) {
    using vexlor::cpu::ThisThreads;
    const uint64_t rowsPerLayer = ThisThreads(vexlor::cpu::gridSize).y * ThisThreads(vexlor::cpu::blockSize).y;
    const uint64_t width = ThisThreads(vexlor::cpu::gridWidth);
    vexlor::cpu::Index3& position = ThisThreads(vexlor::cpu::gridPosition);
    uint64_t& positionHighX = ThisThreads(vexlor::cpu::gridPositionHighX);
    uint64_t& gridWidth = ThisThreads(vexlor::cpu::gridWidth);
    for (uint64_t row = span.firstRow; row < span.lastRow; ++row) {
        const uint64_t y = row % rowsPerLayer, z = row / rowsPerLayer;
        // In runs that do not cross a multiple of 2^32, so that the lanes count in 32 bits: the
        // position keeps its low half, and its high half is set once for the run.
        for (uint64_t first = span.firstX; first < span.lastX;) {
            positionHighX = first >> 32 << 32;
            const auto low = static_cast<uint32_t>(first);
            const auto count = static_cast<uint32_t>(
                std::min({span.lastX - first, (uint64_t{1} << 32) - low, uint64_t{1} << 31}));
            // Every word that a kernel reads is stored in each iteration, before the kernel reads it:
            // the reads then need no memory, and a kernel's stores, even of bytes, cannot bear on
            // them. The iterations are independent (clang: assume_safety; GCC: omp simd). Sixteen
            // threads side by side, a whole AVX-512 register of 32-bit values: narrower choices
            // of the cost model (eight for kernels with gathers and float maths) measured slower.
#if defined(__clang__)
#pragma clang loop vectorize(assume_safety) vectorize_width(16)
#else
#pragma omp simd
#endif
            for (uint32_t k = 0; k < count; ++k) {
                position = {low + k, y, z};
                gridWidth = width;
                body();
            }
            first += count;
        }
    }
}

template <auto Kernel, class Arguments, std::size_t... I>
__forceinline__ void WalkThreadsOf(const void* arguments, const Span& span, std::index_sequence<I...>) {
    // A copy of its own, which no store of the kernel can alias.
    const Arguments values = *static_cast<const Arguments*>(arguments);
    ForEachThread(span, [&]() VEXLOR_INLINE_LAMBDA { Kernel(std::get<I>(values)...); });
}

template <auto Kernel, class Arguments>
__forceinline__ void WalkThreads(const void* arguments, const Span& span) {
    WalkThreadsOf<Kernel, Arguments>(arguments, span, std::make_index_sequence<std::tuple_size_v<Arguments>>{});
}

// A walk (WalkThreads<Kernel, Arguments>, or another walker's) compiled for each level.
template <auto Walk>
void AtBaseline(const void* arguments, const Span& span) {
    Walk(arguments, span);
}

#if VEXLOR_DISPATCH
template <auto Walk>
__attribute__((target(VEXLOR_TARGET_V3))) void AtV3(const void* arguments, const Span& span) {
    Walk(arguments, span);
}

template <auto Walk>
__attribute__((target(VEXLOR_TARGET_V4))) void AtV4(const void* arguments, const Span& span) {
    Walk(arguments, span);
}

template <auto Walk>
inline constexpr ThreadWalkers kWalkers{&AtBaseline<Walk>, &AtV3<Walk>, &AtV4<Walk>};
#else
template <auto Walk>
inline constexpr ThreadWalkers kWalkers{&AtBaseline<Walk>, &AtBaseline<Walk>, &AtBaseline<Walk>};
#endif
}  // namespace cpu

// Runs the kernel on every thread of the grid and returns when all have finished.
template <auto Kernel, class... Args>
Error Launch(const LaunchShape& shape, Args... args) {
    const std::tuple<Args...> arguments{args...};
    return cpu::Run(shape, cpu::kWalkers<&cpu::WalkThreads<Kernel, std::tuple<Args...>>>, &arguments,
                    GridPiece{0, shape.grid.x});
}

#endif

// Lane-generic bodies (language/Lanes.h): LaunchLanes runs Body{}(place, args...) on every
// thread of the grid, LaunchThreads the same with places of one thread on the CPU too.
#if defined(__CUDACC__)

template <class Body, class... Parameters>
__global__ void LaneKernel(Parameters... args) {
    Body{}(ThreadPlace{}, args...);
}

template <class Body, class... Parameters>
__global__ void LanePieceKernel(GridPiece piece, Parameters... args) {
    Body{}(PieceThreadPlace{{}, piece}, args...);
}

// The kernel of a body at a place (LaneKernel, or LanePieceKernel for the pieces of a launch), with
// the body's own parameter types, to which the launch converts its arguments on the host. A body
// may take a large argument (a table) by const reference, so that the CPU's walk of a row of lanes
// does not copy it; its kernel takes it by value.
template <class Body, class Place, class Member = decltype(&Body::template operator()<Place>)>
struct LaneKernelOf;
template <class Body, class Place, class... Parameters>
struct LaneKernelOf<Body, Place, void (Body::*)(const Place&, Parameters...) const> {
    static constexpr auto kKernel = [] {
        if constexpr (std::is_same_v<Place, PieceThreadPlace>) {
            return &LanePieceKernel<Body, std::decay_t<Parameters>...>;
        } else {
            return &LaneKernel<Body, std::decay_t<Parameters>...>;
        }
    }();
};

// Runs Body{}(place, args...) on every thread of the grid (no barriers) and returns when all have
// finished.
template <class Body, class... Args>
Error LaunchLanes(const LaunchShape& shape, Args... args) {
    return Launch<LaneKernelOf<Body, ThreadPlace>::kKernel>(shape, args...);
}

// LaunchLanes in pieces of bounded work (LaunchEveryPiece), for a body whose threads run
// `workPerThread` steps each.
template <class Body, class... Args>
Error LaunchLanesInPieces(const LaunchShape& shape, int64_t workPerThread, Args... args) {
    return LaunchEveryPiece(shape, workPerThread, [&](const LaunchShape& pieceShape, const GridPiece& piece) {
        return Launch<LaneKernelOf<Body, PieceThreadPlace>::kKernel>(pieceShape, piece, args...);
    });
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
    const uint64_t rowsPerLayer =
        vexlor::cpu::ThisThreads(vexlor::cpu::gridSize).y * vexlor::cpu::ThisThreads(vexlor::cpu::blockSize).y;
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
    return cpu::Run(shape, cpu::kWalkers<&cpu::WalkLanes<Body, std::tuple<Args...>>>, &arguments,
                    GridPiece{0, shape.grid.x});
}

// LaunchLanes in pieces of bounded work (LaunchEveryPiece), for a body whose threads run
// `workPerThread` steps each.
template <class Body, class... Args>
Error LaunchLanesInPieces(const LaunchShape& shape, int64_t workPerThread, Args... args) {
    const std::tuple<Args...> arguments{args...};
    return LaunchEveryPiece(shape, workPerThread, [&](const LaunchShape& pieceShape, const GridPiece& piece) {
        return cpu::Run(pieceShape, cpu::kWalkers<&cpu::WalkLanes<Body, std::tuple<Args...>>>, &arguments, piece);
    });
}

namespace cpu {

// Body{}(place, args...) with the place of the running thread: a plain kernel, walked as one.
template <class Body, class... Args>
__forceinline__ void BodyOnOneThread(Args... args) {
    Body{}(ThreadPlace{}, args...);
}

}  // namespace cpu

// Runs Body{}(place, args...) with a place of one thread each: for a body whose lanes would only
// gather and scatter, as a pass along rows does, whose threads walk lines a row apart.
template <class Body, class... Args>
Error LaunchThreads(const LaunchShape& shape, Args... args) {
    return Launch<&cpu::BodyOnOneThread<Body, Args...>>(shape, args...);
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

    // False when the memory could not be had, for whatever reason; the buffer is then empty.
    bool Allocate(std::size_t bytes) {
        Release();
        return Malloc(&data_, bytes) == kSuccess;
    }
    // Allocates `bytes` and copies them from `host`; false when the allocation fails.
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
