// Textures: read-only views of linear device memory that kernels take as arguments.
//
// A kernel reads element k at index k, and a read outside the view's size gives zero in every
// component, so that kernels may read past a frame's edge without a test. On the GPU the view is
// passed by value and read with one bounds-checked load through the read-only cache.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/KernelLanguage.h"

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

template <class Element>
__device__ __forceinline__ Element tex1Dfetch(const Texture<Element>& texture, int index) {
    if (static_cast<uint32_t>(index) >= texture.size) return Element{};
#if defined(__CUDA_ARCH__)
    return __ldg(texture.data + index);
#else
    return texture.data[index];
#endif
}

}  // namespace vexlor
