// Sums of bytes 0, 1 and 2 of packed pixels in two words instead of three: bytes 0 and 2 side by
// side in the halves of one word, byte 1 in its place in the other. Each sum is the one that three
// separate words would hold, as long as a half does not carry into the next.
#pragma once

#include <cstdint>

#include "language/Kernel.h"

namespace vexlor {

template <class Word>
struct PackedChannelSums {
    // A half holds 257 bytes of 255 (65535) without a carry.
    static constexpr int kMostPixels = 257;

    // The whole words, and bytes 0 and 2 alone. Their difference holds byte 1's sum in bits 8..23,
    // below 2^24, and byte 3's above.
    Word whole = 0u, outer = 0u;

    __device__ __forceinline__ void Add(const Word& pixel) {
        whole += pixel;
        outer += pixel & 0x00FF00FFu;
    }
    __device__ __forceinline__ Word Byte0() const { return outer & 0xFFFFu; }
    __device__ __forceinline__ Word Byte1() const { return (whole - outer) >> 8 & 0xFFFFu; }
    __device__ __forceinline__ Word Byte2() const { return outer >> 16; }
};

}  // namespace vexlor
