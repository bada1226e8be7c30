// The language kernels are written in: CUDA. Under nvcc this is CUDA itself. Under a host compiler
// the qualifiers, vector types and built-in indices are supplied here, and the CPU backend
// (DeviceCpu.cpp) gives blockIdx, threadIdx, blockDim and gridDim their values while it walks a
// launch, so one kernel source serves both.
#pragma once

#include <cstdint>

#if defined(__CUDACC__)

#include <cuda_runtime.h>
#define VEXLOR_CONSTANT __constant__

#else

// Kernels are inlined into the loop that walks their threads.
#define __global__ inline __attribute__((always_inline))
#define __device__
#define __host__
#if defined(_MSC_VER)
#define __forceinline__ __forceinline
#else
#define __forceinline__ inline __attribute__((always_inline))
#endif
// A block runs on one worker thread at a time, so per-thread storage is per-block storage.
#define __shared__ static thread_local
#define VEXLOR_CONSTANT

struct uint3 {
    unsigned int x, y, z;
};

struct dim3 {
    unsigned int x, y, z;
    constexpr dim3(unsigned int vx = 1, unsigned int vy = 1, unsigned int vz = 1) : x(vx), y(vy), z(vz) {}
};

struct alignas(4) uchar4 {
    unsigned char x, y, z, w;
};

struct alignas(8) int2 {
    int x, y;
};

// The built-in indices are read in every kernel thread, so they live where a read is a load:
// - with GCC on Windows, in the module's own thread-local block (the .tls section, which Windows
//   copies for every thread, as it does for MSVC's __declspec(thread)), reached through the
//   thread's array of blocks (ThisThreads); GCC's thread_local is emulated there, a call per read;
// - with clang on Windows in that block too, as its thread_local is: the compiler then knows the
//   variables, and keeps in registers the indices that the thread walker stores and the kernel
//   reads, which through the array of blocks it cannot, and the lanes would all see the last;
// - elsewhere in initial-exec thread-local storage, where the general model of a shared library
//   would also make each read a call.
// Constant-initialised, so that no read has to ask whether the variable still needs its
// initialiser run.
#if defined(_MSC_VER)
#define VEXLOR_THREAD_LOCAL __declspec(thread)
#elif defined(_WIN32) && !defined(__clang__)
#define VEXLOR_TLS_BLOCK 1
// Between the runtime's .tls and .tls$ZZZ, which bound the block that every thread gets a copy of.
#define VEXLOR_THREAD_LOCAL __attribute__((section(".tls$VEXLOR")))
#elif defined(_WIN32)
#define VEXLOR_THREAD_LOCAL thread_local
#else
#define VEXLOR_THREAD_LOCAL thread_local __attribute__((tls_model("initial-exec")))
#endif

// The thread walkers are compiled for three instruction-set levels on x86 (Device.h), where the
// compiler realigns the stack for the wide vectors that the levels spill: GCC and clang on Linux
// x86-64, and clang on Windows, 64-bit (which guarantees 16 bytes of stack alignment) and 32-bit
// (4 bytes). GCC for Windows assumes alignment it does not get, and builds the baseline only.
// GCC 12 addresses the thread-local indices in AVX-512 code in a form that GNU ld cannot relax
// when it links an executable: under GCC the x86-64-v4 level runs the x86-64-v3 walker.
#if (defined(__x86_64__) && !defined(_WIN32)) || (defined(_WIN32) && defined(__clang__) && (defined(__x86_64__) || defined(__i386__)))
#define VEXLOR_DISPATCH 1
#define VEXLOR_TARGET_V3 "arch=x86-64-v3"
#if defined(__clang__)
#define VEXLOR_TARGET_V4 "arch=x86-64-v4"
#else
#define VEXLOR_TARGET_V4 "arch=x86-64-v3"
#endif
#else
#define VEXLOR_DISPATCH 0
#endif

#if defined(VEXLOR_TLS_BLOCK)
// Laid down by the C runtime: the start of the module's .tls section and the index of the
// module's block in every thread's array of blocks.
extern "C" char _tls_start;
extern "C" unsigned long _tls_index;
#endif

namespace vexlor::cpu {

// The calling thread's copy of a VEXLOR_THREAD_LOCAL variable.
template <class T>
__forceinline__ T& ThisThreads(T& variable) {
#if defined(VEXLOR_TLS_BLOCK)
    // The thread's array of blocks is in its information block: gs:0x58 on x64, fs:0x2c on x86.
    // Not volatile: it is the same wherever the thread runs.
    char** blocks;
#if defined(__x86_64__)
    __asm__("movq %%gs:0x58, %0" : "=r"(blocks));
#else
    __asm__("movl %%fs:0x2c, %0" : "=r"(blocks));
#endif
    return *reinterpret_cast<T*>(blocks[_tls_index] + (reinterpret_cast<char*>(&variable) - &_tls_start));
#else
    return variable;
#endif
}

// A built-in index, one 64-bit word per component: no 8-, 16- or 32-bit store of a kernel can
// alias a word, so the compiler keeps the indices in registers across a kernel's writes, and a
// loop over threads runs in vector lanes.
struct Index3 {
    uint64_t x, y, z;
};

// The CPU backend walks a launch as rows of the whole grid of threads: the running thread's place
// in that grid (blockIdx * blockDim + threadIdx, per component), and the grid's and the block's
// sizes. The thread walker (Device.h) counts gridPosition.x along a row, so that neighbouring
// blocks of a per-pixel launch form one run of consecutive pixels. The block and thread indices
// follow from the position.
// The component x holds the low 32 bits of the position; gridPositionHighX the rest.
extern constinit VEXLOR_THREAD_LOCAL Index3 gridPosition;
extern constinit VEXLOR_THREAD_LOCAL uint64_t gridPositionHighX;
// gridDim.x * blockDim.x, which the per-pixel index reads.
extern constinit VEXLOR_THREAD_LOCAL uint64_t gridWidth;
extern constinit VEXLOR_THREAD_LOCAL Index3 blockSize;
extern constinit VEXLOR_THREAD_LOCAL Index3 gridSize;

__forceinline__ uint3 Narrow(const Index3& index) {
    return uint3{static_cast<unsigned>(index.x), static_cast<unsigned>(index.y), static_cast<unsigned>(index.z)};
}

__forceinline__ uint3 BlockIndex() {
    const Index3 position = ThisThreads(gridPosition), size = ThisThreads(blockSize);
    return uint3{static_cast<unsigned>((ThisThreads(gridPositionHighX) | position.x) / size.x),
                 static_cast<unsigned>(position.y / size.y), static_cast<unsigned>(position.z / size.z)};
}

__forceinline__ uint3 ThreadIndex() {
    const Index3 position = ThisThreads(gridPosition), size = ThisThreads(blockSize);
    return uint3{static_cast<unsigned>((ThisThreads(gridPositionHighX) | position.x) % size.x),
                 static_cast<unsigned>(position.y % size.y), static_cast<unsigned>(position.z % size.z)};
}

// Waits until every thread of the block has arrived; only kernels launched with a cooperative
// shape may call it.
void SyncThreads();

}  // namespace vexlor::cpu

#define threadIdx (::vexlor::cpu::ThreadIndex())
#define blockIdx (::vexlor::cpu::BlockIndex())
#define blockDim (::vexlor::cpu::Narrow(::vexlor::cpu::ThisThreads(::vexlor::cpu::blockSize)))
#define gridDim (::vexlor::cpu::Narrow(::vexlor::cpu::ThisThreads(::vexlor::cpu::gridSize)))

inline void __syncthreads() { vexlor::cpu::SyncThreads(); }

#endif

// Functions that kernels call and that the host may call too.
#define VEXLOR_SHARED_CODE __host__ __device__ __forceinline__

// After the parameters of a lambda in a kernel: the lambda is inlined wherever it is called. The
// CPU's thread walkers are compiled for several instruction sets, and a lambda left a function of
// its own would run with the baseline's.
#if defined(__CUDACC__)
#define VEXLOR_INLINE_LAMBDA
#else
#define VEXLOR_INLINE_LAMBDA __attribute__((always_inline))
#endif

// A launch cut in pieces along its row of blocks (device::LaunchLanesInPieces): each piece runs
// the blocks from `first` on of a row `blocks` wide, and its threads take the places they have in
// the whole launch. On the GPU a piece's kernel is given this; the CPU backend keeps the place in
// the whole grid itself.
struct GridPiece {
    unsigned first, blocks;
};

// The launch as a piece of itself.
__device__ __forceinline__ GridPiece WholeGrid() { return GridPiece{0, gridDim.x}; }

// The thread's block along the row of blocks, and its place and the grid's width as under
// GridPosition() and GridWidth() below, for a thread of a piece.
__device__ __forceinline__ unsigned BlockColumn(const GridPiece& piece) {
#if defined(__CUDACC__)
    return piece.first + blockIdx.x;
#else
    static_cast<void>(piece);
    return blockIdx.x;
#endif
}

__device__ __forceinline__ uint3 GridPosition(const GridPiece& piece) {
#if defined(__CUDACC__)
    return uint3{BlockColumn(piece) * blockDim.x + threadIdx.x, blockIdx.y * blockDim.y + threadIdx.y,
                 blockIdx.z * blockDim.z + threadIdx.z};
#else
    static_cast<void>(piece);
    return ::vexlor::cpu::Narrow(::vexlor::cpu::ThisThreads(::vexlor::cpu::gridPosition));
#endif
}

__device__ __forceinline__ unsigned GridWidth(const GridPiece& piece) {
#if defined(__CUDACC__)
    return piece.blocks * blockDim.x;
#else
    static_cast<void>(piece);
    return static_cast<unsigned>(::vexlor::cpu::ThisThreads(::vexlor::cpu::gridWidth));
#endif
}

// The thread's place in the grid of the launch, blockIdx * blockDim + threadIdx per component
// (unsigned 32-bit), and the grid's width in threads; the index helpers of language/Frame.h build on
// them. The CPU backend keeps the place itself.
__device__ __forceinline__ uint3 GridPosition() { return GridPosition(WholeGrid()); }

__device__ __forceinline__ unsigned GridWidth() { return GridWidth(WholeGrid()); }
