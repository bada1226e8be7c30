// The pen-and-ink effect's host-side tables, which the tests check.
#pragma once

#include <cstdint>
#include <vector>

namespace vexlor::effects::pen_ink {

// The soft blur of the ink layer: a symmetric kernel of odd length summing to 1, made from a
// strength (the effect uses 2.0, which gives 13 taps), in 16.16 fixed point (`weights`, for the
// borders, where the kernel is cut and renormalised) and as the product table `products`, entry
// k * 256 + v = v * K[k] in 16.16 (for the interior, one fetch per tap and channel).
struct InkKernel {
    std::vector<int32_t> weights;
    std::vector<int32_t> products;
};

InkKernel BuildInkKernel(double strength);

}  // namespace vexlor::effects::pen_ink
