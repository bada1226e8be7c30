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
#define __forceinline__ inline __attribute__((always_inline))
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

// Initial-exec: the indices are read in every kernel thread, and the general TLS model of a
// shared library would make each read a call. Constant-initialised, so that no read has to ask
// whether the variable still needs its initialiser run.
#if defined(_MSC_VER)
#define VEXLOR_THREAD_LOCAL __declspec(thread)
#else
#define VEXLOR_THREAD_LOCAL thread_local __attribute__((tls_model("initial-exec")))
#endif

namespace vexlor::cpu {
extern constinit VEXLOR_THREAD_LOCAL uint3 threadIdx;
extern constinit VEXLOR_THREAD_LOCAL uint3 blockIdx;
extern constinit VEXLOR_THREAD_LOCAL uint3 blockDim;
extern constinit VEXLOR_THREAD_LOCAL uint3 gridDim;
// Waits until every thread of the block has arrived; only kernels launched with a cooperative
// shape may call it.
void SyncThreads();
}  // namespace vexlor::cpu

using vexlor::cpu::blockDim;
using vexlor::cpu::blockIdx;
using vexlor::cpu::gridDim;
using vexlor::cpu::threadIdx;

inline void __syncthreads() { vexlor::cpu::SyncThreads(); }

#endif

// Functions that kernels call and that the host may call too.
#define VEXLOR_SHARED_CODE __host__ __device__ __forceinline__
