// Tables that every thread of a launch reads alike (filter taps, weights, tone curves), passed by
// value as a kernel argument. On the GPU they sit in the launch's constant bank: no copy to the
// device before the launch, no buffer to free after it, and a read needs no bounds check. The
// CPU backend copies them once per share of the launch, like every other argument.
#pragma once

#include <cstddef>

#include "language/Cuda.h"

namespace vexlor {

// At most `Capacity` elements; the elements past the table's count read as zero. A kernel's
// arguments together hold at most 4 KB, so a table keeps to 2 KB of them.
template <class Element, int Capacity>
struct ArgumentTable {
    static_assert(Capacity * sizeof(Element) <= 2048, "a kernel's arguments hold at most 4 KB");
    static constexpr int kCapacity = Capacity;
    Element values[Capacity];

    // `index` must lie in 0..Capacity-1; the kernels' loops are bounded by the count they were
    // given, which the host checked against the capacity.
    __device__ __forceinline__ const Element& operator[](int index) const { return values[index]; }
};

// The table of `values[0..count)`, or false where they do not fit.
template <class Element, int Capacity>
bool FillArgumentTable(ArgumentTable<Element, Capacity>& table, const Element* values, std::size_t count) {
    if (count > static_cast<std::size_t>(Capacity)) return false;
    for (int k = 0; k < Capacity; ++k) table.values[k] = static_cast<std::size_t>(k) < count ? values[k] : Element{};
    return true;
}

}  // namespace vexlor
