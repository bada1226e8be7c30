// Textures: read-only views of linear device memory that kernels take as arguments.
//
// A kernel reads element k at index k, and a read outside the view's size gives zero in every
// component, so that kernels may read past a frame's edge without a test. On the GPU the view is
// passed by value and read with one bounds-checked load through the read-only cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "language/Cuda.h"

namespace vexlor {

template <class Element>
struct Texture {
    const Element* data;
    // Elements, not bytes. Wider than an index so that a store through a 32-bit pixel pointer
    // cannot alias it and the compiler may keep it in a register across a kernel's writes.
    std::size_t size;
};

// `count` elements of device memory at `memory`.
template <class Element>
Texture<Element> View(const void* memory, std::size_t count) {
    return {static_cast<const Element*>(memory), memory != nullptr ? count : 0};
}

// The view's size as a 32-bit bound on its indices.
template <class Element>
__device__ __forceinline__ uint32_t Bound(const Texture<Element>& texture) {
    return texture.size < 0xFFFFFFFFu ? static_cast<uint32_t>(texture.size) : 0xFFFFFFFFu;
}

template <class Element>
__device__ __forceinline__ Element tex1Dfetch(const Texture<Element>& texture, int index) {
#if defined(__CUDA_ARCH__)
    if (static_cast<uint32_t>(index) >= texture.size) return Element{};
    return __ldg(texture.data + index);
#else
    // Without a branch: a conditional load, which a loop over threads in vector lanes makes a
    // masked load (consecutive indices) or a masked gather. The bound is compared in 32 bits, as
    // wide as the index, so that the lanes stay 32 bits wide (the library's views hold fewer than
    // 2^31 elements).
    const bool inside = static_cast<uint32_t>(index) < Bound(texture);
    Element value{};
    if (inside) value = texture.data[index];
    return value;
#endif
}

// Element `index` of a view that the caller has shown to hold it, read without the bounds check.
template <class Element>
__device__ __forceinline__ Element ReadInside(const Texture<Element>& texture, int index) {
#if defined(__CUDA_ARCH__)
    return __ldg(texture.data + index);
#else
    return texture.data[index];
#endif
}

}  // namespace vexlor
