// The fuzz target's input: bytes that decode into one call of any method, and the ordinary calls
// of the seed corpus encoded into such bytes.
//
// Layout, every field read in turn (bytes past the end read as 0):
//   method          1 byte, modulo the number of slots
//   size            1 byte: below 0xE0, then width and height, 1 byte each, modulo 65; from 0xE0
//                   on, one of the sizes that no
//                   host frame can have (sides whose byte counts pass 32 bits, negative sides)
//                   or an empty frame with a long side
//   flags           1 byte: bit 0 the frame on the device; bits 1..5 pSrc, pDst, ppDevDst,
//                   pbyDstEdge, pDstGray null; bits 6..7 both set: two worker threads, else one
//   bRGB, bCopyToHost, 1 byte each, as they are
//   failure         1 byte: from 0xF0 on, the device allocation (1..16) that is made to fail
//   device padding  4 bytes, the device frame's pixels past the frame
//   frame           1 mode byte (even: noise from a seed, odd: one colour) and 4 bytes
//   integers        per parameter of the method, 1 mode byte and 4 bytes: mode 0 the value,
//                   1 a small value 0..63, 2 a small negative one, 3 one of a list of extremes
//   floats          per parameter, 1 mode byte and 4 bytes: even the bits, odd one of a list
//                   of special values (NaN, infinities, extremes, denormals...)
//   tables          per table, 1 mode byte and 4 bytes: 0 the contents from the pool, 1 null,
//                   2 filled with the value, 3 a ramp from it
//   pool            the rest, read in turn by the tables and from the start again when used up
//
// Loop counts that make every pixel's work grow with them (samples, taps, streak lengths) are
// reduced to a bounded amount of work, and lengths that a host could give but that would be slow
// (a long table, a wide Gaussian border, the border of an empty frame with a long side) are reduced
// to short ones; lengths whose byte counts do not fit 32 bits are kept, and such a call must fail.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/Calls.h"

namespace vexlor::fuzz {

struct Input {
    calls::Call call;
    int workers = 1;            // worker threads of the CPU backend for the call
    int failingAllocation = 0;  // 0: none
    // Some size of the call does not fit the library's 32-bit sizes: the call must fail, and its
    // buffers of that size are given empty.
    bool mustFail = false;
};

Input Decode(const uint8_t* data, std::size_t size);

// The bytes that decode into `call`, whose frame is NoiseFrame(InputPixels(call), seed); empty if
// the call cannot be written so (a size or value the layout reduces).
std::vector<uint8_t> Encode(const calls::Call& call, uint32_t seed);

// Whether the two calls pass the same arguments.
bool SameCall(const calls::Call& a, const calls::Call& b);

}  // namespace vexlor::fuzz
