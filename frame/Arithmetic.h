// Arithmetic that means on the CPU what it means on the GPU.
//
// Float-to-int conversions saturate and send NaN to 0, as the GPU's conversions do (a bare cast
// is undefined behaviour on the CPU for those values). Integer division by zero, and the one
// overflowing quotient INT_MIN / -1, trap on a CPU; the guarded quotients give 0 for a zero
// divisor and wrap for the overflow.
//
// Where a kernel's 32-bit sums and products may leave the range (parameters far outside the
// frame, squares of long distances, sums over large frames) the value wrapped around is the
// effect's result. Signed overflow is undefined in C++ and CUDA alike: the host compiler is told
// to wrap (-fwrapv), the device compiler cannot be, and it may then take a square for
// non-negative and shift it logically. Such sites compute in unsigned arithmetic, which wraps,
// and convert back, which is modular.
#pragma once

#include <cstdint>

#include "frame/KernelLanguage.h"

namespace vexlor {

// Truncates toward zero to a signed 32-bit integer.
VEXLOR_SHARED_CODE int32_t TruncateToInt(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
}

VEXLOR_SHARED_CODE int32_t TruncateToInt(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483648.0) return INT32_MAX;
    if (value <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Truncates toward zero to an unsigned 32-bit integer; negative values give 0.
VEXLOR_SHARED_CODE uint32_t TruncateToUint(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967296.0f) return UINT32_MAX;
    return static_cast<uint32_t>(value);
}

// Signed quotient truncating toward zero; 0 for a zero divisor.
VEXLOR_SHARED_CODE int32_t GuardedDivide(int32_t dividend, int32_t divisor) {
    if (divisor == 0) return 0;
    if (divisor == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(dividend));
    return dividend / divisor;
}

// Signed remainder with the sign of the dividend; 0 for a zero divisor.
VEXLOR_SHARED_CODE int32_t GuardedRemainder(int32_t dividend, int32_t divisor) {
    if (divisor == 0 || divisor == -1) return 0;
    return dividend % divisor;
}

VEXLOR_SHARED_CODE uint32_t GuardedDivide(uint32_t dividend, uint32_t divisor) {
    return divisor == 0 ? 0u : dividend / divisor;
}

// a + b, a - b and a * b wrapped around in 32 bits.
VEXLOR_SHARED_CODE int32_t WrappingSum(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

VEXLOR_SHARED_CODE int32_t WrappingDifference(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

VEXLOR_SHARED_CODE int32_t WrappingProduct(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

VEXLOR_SHARED_CODE int32_t ClampToByte(int32_t value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

}  // namespace vexlor
