// One-dimensional texture references over linear device memory.
//
// A reference is a view of the memory it is bound to: kernels read element k at index k, and a
// read outside the bound size gives zero in every component. Each effect module declares its own
// references with VEXLOR_TEXTURE; they are process-wide, which is why effect calls run one at a
// time. On the GPU a reference lives in constant memory and is updated at bind.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/KernelLanguage.h"

namespace vexlor {

template <class Element>
struct TextureReference {
    const Element* data;
    // Elements, not bytes. Wider than an index so that a store through a 32-bit pixel pointer
    // cannot alias it and the compiler may keep it in a register across a kernel's writes.
    std::size_t size;
};

template <class Element>
__device__ __forceinline__ Element tex1Dfetch(const TextureReference<Element>& texture, int index) {
    if (static_cast<uint32_t>(index) >= texture.size) return Element{};
#if defined(__CUDA_ARCH__)
    return __ldg(texture.data + index);
#else
    return texture.data[index];
#endif
}

}  // namespace vexlor

#define VEXLOR_TEXTURE(Element, name) VEXLOR_CONSTANT ::vexlor::TextureReference<Element> name = {nullptr, 0}
