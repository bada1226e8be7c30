// The kaleidoscope's reduction of an angle into (0, 2pi], shared by its kernel and its tests.
#pragma once

#include <cmath>

#include "language/Kernel.h"

namespace vexlor::effects {

inline constexpr float kKaleidoscopePi = 3.1415927f;
inline constexpr float kKaleidoscopeTwoPi = 6.2831855f;

// Adds 2pi to `a` until it is above zero, with the result that one single-precision addition after
// another gives, in a bounded number of steps. While a sum stays in the binade of the angle it is
// rounded to the same grid, so every such addition adds the same rounded 2pi and a run of them is
// taken at once; the additions that cross into a finer binade are made one by one, and so are all
// of them above -16, where a binade holds at most one. An angle that adding 2pi no longer moves
// (below -2^27, or minus infinity) is reduced exactly modulo 2pi instead, which gives NaN for minus
// infinity. NaN and positive angles are returned as they are.
// One addition of 2pi, or the run of them, that ReduceAngle makes to an angle at or below zero.
VEXLOR_SHARED_CODE float StepAngleUp(float a) {
    const float next = a + kKaleidoscopeTwoPi;
    if (next == a) return fmodf(a, kKaleidoscopeTwoPi) + kKaleidoscopeTwoPi;
    if (a > -16.0f) return next;
    int exponent;
    frexpf(a, &exponent);
    const float ulp = ldexpf(1.0f, exponent - 24);  // -a lies in [2^23, 2^24) ulp
    const int units = TruncateToInt(a / ulp);
    const int step = TruncateToInt((next - a) / ulp);
    // The j-th sum from here is units + (j - 1) step + 2pi / ulp, and 2pi / ulp < step + 1: the
    // first `run` sums stay at or beyond -2^23 units, on this grid.
    const int run = GuardedDivide(-units - (1 << 23) - 1, step);
    return run > 0 ? static_cast<float>(units + run * step) * ulp : next;
}

VEXLOR_SHARED_CODE float ReduceAngle(float a) {
    while (a <= 0.0f) a = StepAngleUp(a);
    return a;
}

}  // namespace vexlor::effects
