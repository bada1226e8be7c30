// The pen-and-ink effect's host-side tables, which the tests check.
#pragma once

#include <cstdint>
#include <vector>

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

// v * tap in 16.16, the product rounded to single precision and truncated. The product of a byte
// and a single-precision tap is exact in double precision, so rounding it once is the single-
// precision product; the scaling by 2^16 is exact.
template <class Byte>
VEXLOR_SHARED_CODE auto InkProduct(const Byte& v, float tap) {
    return Lanewise([](float scaled) VEXLOR_INLINE_LAMBDA { return TruncateToInt(scaled); },
                    As<float>(v) * tap * 65536.0f);
}

}  // namespace vexlor::effects::pen_ink
