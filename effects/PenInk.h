// The pen-and-ink effect's kernel, its products and quotients, and its tone ramps, which the tests check.
#pragma once

#include <cstdint>
#include <vector>

#include "kernels/Hsl.h"
#include "language/Kernel.h"

namespace vexlor::effects::pen_ink {

// The soft blur of the ink layer: a symmetric kernel of odd length summing to 1, made from a
// strength (the effect uses 2.0, which gives 13 taps), in 16.16 fixed point (`weights`, for the
// borders, where the kernel is cut and renormalised) and in single precision (`taps`, whose
// products with a byte, InkProduct, the interior sums).
struct InkKernel {
    std::vector<int32_t> weights;
    std::vector<float> taps;
};

InkKernel BuildInkKernel(double strength);

// Whether every tap lies in [0, 1], as InkProduct asks.
bool TapsInUnitRange(const InkKernel& kernel);

// v * tap in 16.16, the product rounded to single precision and truncated, for a byte v and a tap
// in [0, 1]. The product of a byte and a single-precision tap is exact in double precision, so
// rounding it once is the single-precision product; the scaling by 2^16 is exact, before the
// product as after it. The scaled product lies in [0, 2^24), where a plain truncation saturates
// nothing.
template <class Byte>
VEXLOR_SHARED_CODE auto InkProduct(const Byte& v, float tap) {
    return As<int32_t>(As<float>(v) * (tap * 65536.0f));
}

// k * 256 / divisor for a byte k and a divisor in 1..255 (the wash's 255 - tone), in single
// precision: a quotient n of integers a / b with a below 2^16 lies at least 1 / b from the next
// integer, more than its rounding error n * 2^-24, so the float truncates to n.
VEXLOR_SHARED_CODE int DodgeQuotient(int k, int divisor) {
    return static_cast<int>(static_cast<float>(k << 8) / static_cast<float>(divisor));
}

// The darkest tone of the ink, the ramps' top.
inline constexpr int kDarkestInk = 225;

// The tone of byte v on the ramp that is 0 up to `black` and rises linearly to the darkest ink at
// 255, for `black` in 0..255. The quotient's dividend lies below 2^16 and its divisor in 1..254,
// where SmallQuotient is the integer one.
VEXLOR_SHARED_CODE int RampTone(int black, int v) {
    if (v <= black) return 0;
    if (v == 255) return kDarkestInk;
    return SmallQuotient(kDarkestInk * (v - black), 255 - black);
}

// RampTone(0, v), the ink's own ramp, without a division: 225 v / 255 is 15 v / 17, and for
// x = 15 v <= 3825 the multiplier 3856 / 2^16 exceeds 1 / 17 by 16 / (17 * 2^16), which moves x / 17
// by less than 0.06, never across an integer (its fraction is at most 16 / 17).
VEXLOR_SHARED_CODE int InkTone(int v) { return v == 255 ? kDarkestInk : (15 * v * 3856) >> 16; }

}  // namespace vexlor::effects::pen_ink
