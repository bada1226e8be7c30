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

#include "language/Cuda.h"

namespace vexlor {

// Truncates toward zero to a signed 32-bit integer.
//
// On the CPU the float conversions are written without branches, as selects around one
// conversion of a value brought into range, so that vector lanes convert with the instructions
// they have (a signed 32-bit conversion) and no lane takes a branch of its own.
VEXLOR_SHARED_CODE int32_t TruncateToInt(float value) {
#if defined(__CUDA_ARCH__)
    if (!(value == value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(value);
#else
    // 2147483520 is the largest float below 2^31; NaN fails both comparisons and becomes 0.
    const float inRange = value >= -2147483648.0f ? (value <= 2147483520.0f ? value : 2147483520.0f)
                                                  : (value < 0.0f ? -2147483648.0f : 0.0f);
    const auto truncated = static_cast<int32_t>(inRange);
    return value >= 2147483648.0f ? INT32_MAX : truncated;
#endif
}

VEXLOR_SHARED_CODE int32_t TruncateToInt(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483648.0) return INT32_MAX;
    if (value <= -2147483649.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// Truncates toward zero to an unsigned 32-bit integer; negative values give 0.
VEXLOR_SHARED_CODE uint32_t TruncateToUint(float value) {
#if defined(__CUDA_ARCH__)
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967296.0f) return UINT32_MAX;
    return static_cast<uint32_t>(value);
#else
    // Into [0, 2^32) (4294967040 is the largest float below 2^32; NaN becomes 0), and the upper
    // half converted as its distance from 2^31, which is exact.
    const float inRange = value > 0.0f ? (value < 4294967296.0f ? value : 4294967040.0f) : 0.0f;
    const bool upper = inRange >= 2147483648.0f;
    const auto low = static_cast<int32_t>(upper ? inRange - 2147483648.0f : inRange);
    const uint32_t truncated = static_cast<uint32_t>(low) + (upper ? 0x80000000u : 0u);
    return value >= 4294967296.0f ? UINT32_MAX : truncated;
#endif
}

// Signed quotient truncating toward zero; 0 for a zero divisor.
//
// On the CPU the quotients are taken in double precision, which vector lanes divide where the
// integer units cannot, and which is exact: for 32-bit operands the rounded quotient never reaches
// the next integer, so its truncation is the integer quotient.
VEXLOR_SHARED_CODE int32_t GuardedDivide(int32_t dividend, int32_t divisor) {
#if defined(__CUDA_ARCH__)
    if (divisor == 0) return 0;
    if (divisor == -1) return static_cast<int32_t>(0u - static_cast<uint32_t>(dividend));
    return dividend / divisor;
#else
    const double quotient = static_cast<double>(dividend) / static_cast<double>(divisor != 0 ? divisor : 1);
    // INT_MIN / -1 is 2^31, which wraps to INT_MIN. Every other quotient converts as a 32-bit
    // integer, which vector lanes do in one instruction (32-bit x86 has no 64-bit conversion).
    const int32_t wrapped = quotient >= 2147483648.0 ? INT32_MIN : static_cast<int32_t>(quotient);
    return divisor != 0 ? wrapped : 0;
#endif
}

// Signed remainder with the sign of the dividend; 0 for a zero divisor.
VEXLOR_SHARED_CODE int32_t GuardedRemainder(int32_t dividend, int32_t divisor) {
#if defined(__CUDA_ARCH__)
    if (divisor == 0 || divisor == -1) return 0;
    return dividend % divisor;
#else
    const uint32_t product = static_cast<uint32_t>(GuardedDivide(dividend, divisor)) * static_cast<uint32_t>(divisor);
    return divisor != 0 ? static_cast<int32_t>(static_cast<uint32_t>(dividend) - product) : 0;
#endif
}

VEXLOR_SHARED_CODE uint32_t GuardedDivide(uint32_t dividend, uint32_t divisor) {
#if defined(__CUDA_ARCH__)
    return divisor == 0 ? 0u : dividend / divisor;
#else
    const double quotient = static_cast<double>(dividend) / static_cast<double>(divisor != 0 ? divisor : 1u);
    // In two halves, each a signed 32-bit conversion, which vector lanes have: x86 has no unsigned
    // one below AVX-512, and 32-bit x86 no 64-bit one.
    const bool upper = quotient >= 2147483648.0;
    const auto low = static_cast<int32_t>(upper ? quotient - 2147483648.0 : quotient);
    const uint32_t truncated = static_cast<uint32_t>(low) + (upper ? 0x80000000u : 0u);
    return divisor != 0 ? truncated : 0u;
#endif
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
