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

#define __global__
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
// - elsewhere in initial-exec thread-local storage, where the general model of a shared library
//   would also make each read a call.
// Constant-initialised, so that no read has to ask whether the variable still needs its
// initialiser run.
#if defined(_MSC_VER)
#define VEXLOR_THREAD_LOCAL __declspec(thread)
#elif defined(_WIN32)
// Between the runtime's .tls and .tls$ZZZ, which bound the block that every thread gets a copy of.
#define VEXLOR_THREAD_LOCAL __attribute__((section(".tls$VEXLOR")))
#else
#define VEXLOR_THREAD_LOCAL thread_local __attribute__((tls_model("initial-exec")))
#endif

#if defined(_WIN32) && !defined(_MSC_VER)
// Laid down by the C runtime: the start of the module's .tls section and the index of the
// module's block in every thread's array of blocks.
extern "C" char _tls_start;
extern "C" unsigned long _tls_index;
#endif

namespace vexlor::cpu {

// The calling thread's copy of a VEXLOR_THREAD_LOCAL variable.
template <class T>
__forceinline__ T& ThisThreads(T& variable) {
#if defined(_WIN32) && !defined(_MSC_VER)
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

// The built-in indices are kept in 64-bit words, which no 32-bit store of a kernel can alias. So
// the compiler may keep the thread index in a register across the loop over a block's threads,
// and compute what a kernel derives from the block index and the sizes (the pitch of the flat
// pixel index, with its division) once per block instead of once per thread.
struct WideIndex {
    uint64_t xy;  // x in the low half, y in the high half
    uint64_t z;
};
extern constinit VEXLOR_THREAD_LOCAL WideIndex threadIndex;
extern constinit VEXLOR_THREAD_LOCAL WideIndex blockIndex;
extern constinit VEXLOR_THREAD_LOCAL WideIndex blockSize;
extern constinit VEXLOR_THREAD_LOCAL WideIndex gridSize;

__forceinline__ uint3 Narrow(const WideIndex& index) {
    return uint3{static_cast<unsigned>(index.xy), static_cast<unsigned>(index.xy >> 32),
                 static_cast<unsigned>(index.z)};
}
__forceinline__ WideIndex Widen(unsigned x, unsigned y, unsigned z) { return {x | uint64_t{y} << 32, z}; }

// Waits until every thread of the block has arrived; only kernels launched with a cooperative
// shape may call it.
void SyncThreads();

}  // namespace vexlor::cpu

#define threadIdx (::vexlor::cpu::Narrow(::vexlor::cpu::ThisThreads(::vexlor::cpu::threadIndex)))
#define blockIdx (::vexlor::cpu::Narrow(::vexlor::cpu::ThisThreads(::vexlor::cpu::blockIndex)))
#define blockDim (::vexlor::cpu::Narrow(::vexlor::cpu::ThisThreads(::vexlor::cpu::blockSize)))
#define gridDim (::vexlor::cpu::Narrow(::vexlor::cpu::ThisThreads(::vexlor::cpu::gridSize)))

inline void __syncthreads() { vexlor::cpu::SyncThreads(); }

#endif

// Functions that kernels call and that the host may call too.
#define VEXLOR_SHARED_CODE __host__ __device__ __forceinline__
