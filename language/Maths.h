// Single-precision maths of the kernels, the same bits on every backend and platform.
//
// Each function is built from IEEE single-precision additions, multiplications, divisions and
// comparisons, 32- and 64-bit integer operations and conversions, all rounded to nearest: an
// argument reduction, a polynomial and a reconstruction. No platform's maths library, intrinsic
// or fused multiply-add takes part, so the CPU backend and the CUDA device code (built with
// --fmad=false) compute the same result, and so do all host compilers that keep floats in single
// precision (FLT_EVAL_METHOD 0: on 32-bit x86 that needs SSE arithmetic, -msse2 -mfpmath=sse).
// Only the payload of a NaN result may differ.
//
// Largest error in units in the last place against the exact result (tests/MathsTest.cpp; the
// one-argument functions over all 2^32 inputs, atan2 over a dense sweep of pairs):
//
//   Exp    0.78 ulp (at subnormal results)     Sin    0.86 ulp
//   Log    0.66 ulp                            Cos    0.86 ulp
//   Atan2  0.88 ulp
//
// Special values are those of C's expf, logf, sinf, cosf and atan2f: subnormal inputs and results
// are kept (no flush to zero), exp overflows to +inf and underflows to +0, log(+-0) is -inf and
// log of a negative number NaN, sin(+-0) is +-0, sin and cos of an infinity are NaN, and atan2
// gives the signed zeros, +-pi/2, +-pi, +-pi/4 and +-3pi/4 that C gives for zeros and infinities.
//
// The functions have no branches but for sin and cos of arguments of 2^8 and more, which take an
// integer reduction of their own; a loop that runs them side by side in vector lanes runs the
// arithmetic of each lane unchanged.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "language/Cuda.h"

#if defined(FLT_EVAL_METHOD) && FLT_EVAL_METHOD != 0
#error "single-precision arithmetic is evaluated in a wider format: build with SSE arithmetic (-msse2 -mfpmath=sse)"
#endif

namespace vexlor::maths {

namespace detail {

VEXLOR_SHARED_CODE uint32_t BitsOf(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

VEXLOR_SHARED_CODE float FloatOf(uint32_t bits) {
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

VEXLOR_SHARED_CODE float Infinity() { return FloatOf(0x7F800000u); }

VEXLOR_SHARED_CODE float Abs(float value) { return FloatOf(BitsOf(value) & 0x7FFFFFFFu); }

// `magnitude` with the sign bit of `sign`.
VEXLOR_SHARED_CODE float WithSignOf(float magnitude, float sign) {
    return FloatOf((BitsOf(magnitude) & 0x7FFFFFFFu) | (BitsOf(sign) & 0x80000000u));
}

// 2^k for -126 <= k <= 127.
VEXLOR_SHARED_CODE float PowerOfTwo(int32_t k) { return FloatOf(static_cast<uint32_t>(k + 127) << 23); }

// 1.5 * 2^23: adding it to a value of magnitude below 2^22 rounds the value to an integer, which
// then stands in the low bits of the sum.
constexpr float kRoundingShift = 12582912.0f;
constexpr uint32_t kRoundingShiftBits = 0x4B400000u;

// ln 2 as a sum: the high part has 16 significant bits, so that its product with an integer
// below 2^8 is exact.
constexpr float kLn2High = 0x1.62e4p-1f;
constexpr float kLn2Low = 0x1.7f7d1cp-20f;

constexpr float kLog2OfE = 0x1.715476p+0f;

// The sum a + b as a rounded sum and its exact error.
struct Sum {
    float value, error;
};
VEXLOR_SHARED_CODE Sum TwoSum(float a, float b) {
    const float s = a + b;
    const float bPart = s - a;
    return {s, (a - (s - bPart)) + (b - bPart)};
}

// The exact error of a * a, rounded to a float: `a` is split into two halves of 12 bits, whose
// products are exact.
VEXLOR_SHARED_CODE float SquareError(float a, float square) {
    const float c = 4097.0f * a;
    const float high = c - (c - a);
    const float low = a - high;
    return ((high * high - square) + 2.0f * high * low) + low * low;
}

// The exact error of a * b, rounded to a float, for |a|, |b| and the product's parts well inside
// the normal range.
VEXLOR_SHARED_CODE float ProductError(float a, float b, float product) {
    const float ca = 4097.0f * a, cb = 4097.0f * b;
    const float aHigh = ca - (ca - a), bHigh = cb - (cb - b);
    const float aLow = a - aHigh, bLow = b - bHigh;
    return ((aHigh * bHigh - product) + aHigh * bLow + aLow * bHigh) + aLow * bLow;
}

// An angle as a multiple of pi/2 and a remainder hi + lo of magnitude up to about pi/4.
struct Reduced {
    float hi, lo;
    uint32_t quadrant;  // the multiple, modulo 4
};

// Arguments below 2^8 are reduced with pi/2 in four parts: the first three have at most 16
// significant bits, so their products with the multiple (below 2^8) are exact. The first
// subtraction is exact, and each of the next two either cancels exactly or keeps its error as a
// low part (the multiple's products lie on grids fine enough for that).
constexpr float kFastReductionBound = 256.0f;
constexpr float kTwoOverPi = 0x1.45f306p-1f;
constexpr float kPiOver2Part1 = 0x1.922p+0f;
constexpr float kPiOver2Part2 = -0x1.2aeep-18f;
constexpr float kPiOver2Part3 = -0x1.e974p-35f;
constexpr float kPiOver2Part4 = 0x1.1a6264p-54f;

VEXLOR_SHARED_CODE Reduced ReduceFast(float x) {
    const float multiple = (x * kTwoOverPi + kRoundingShift) - kRoundingShift;
    const float first = x - multiple * kPiOver2Part1;
    const float product2 = multiple * kPiOver2Part2, product3 = multiple * kPiOver2Part3;
    const float second = first - product2;
    const float third = second - product3;
    const float lo = (((first - second) - product2) + ((second - third) - product3)) - multiple * kPiOver2Part4;
    // The multiple of an argument outside the fast range, which lanes reduce here too and then
    // discard, is kept from the conversion, which it would overflow.
    const float quadrant = Abs(multiple) < 0x1p30f ? multiple : 0.0f;
    return {third, lo, static_cast<uint32_t>(static_cast<int32_t>(quadrant))};
}

// 2/pi in bits: word k holds bits 32(k - 1) + 1 .. 32 k after the binary point, word 0 is zero.
// The index is taken modulo 8: a reduction that lanes run beside the fast one, for arguments that
// do not need it, reads inside the table all the same.
VEXLOR_SHARED_CODE uint32_t TwoOverPiWord(uint32_t k) {
    const uint32_t words[8] = {0x00000000u, 0xA2F9836Eu, 0x4E441529u, 0xFC2757D1u,
                               0xF534DDC0u, 0xDB629599u, 0x3C439041u, 0xFE5163ABu};
    return words[k & 7];
}

// v rounded to a float, and the rest v - high rounded to a float, as static_cast gives them, for v
// zero or in [2^62, 2^64 - 2^40). Built from 32-bit integers and int32 conversions: 32-bit x86 has
// no instruction that converts a 64-bit integer, and would go through the x87 unit lane by lane.
struct FloatPair {
    float high, low;
};
VEXLOR_SHARED_CODE FloatPair SplitIntoFloats(uint64_t v) {
    const auto upper = static_cast<uint32_t>(v >> 32), lower = static_cast<uint32_t>(v);
    // v / 2^33 with the bits shifted out kept as a sticky bit: they lie below v's rounding bit.
    const uint32_t top = (upper >> 1) | (upper & 1u) | (lower != 0u ? 1u : 0u);
    const auto topRounded = static_cast<float>(static_cast<int32_t>(top));  // below 2^31
    // v - high = difference 2^32 + lower with |difference| <= 2^7 + 1, taken as rest 2^16 plus the
    // low 16 bits: both exact as floats, so their sum is rounded once.
    const auto topWord = static_cast<uint32_t>(static_cast<int32_t>(topRounded));
    const auto difference = static_cast<int32_t>(upper - (topWord << 1));
    const int32_t rest = difference * 65536 + static_cast<int32_t>(lower >> 16);
    return {topRounded * 0x1p33f, static_cast<float>(rest) * 0x1p16f + static_cast<float>(lower & 0xFFFFu)};
}

// Any finite argument, in integer arithmetic: |x| = m 2^e with a 24-bit m, and m times the 96
// bits of 2/pi that matter for 2^e gives |x| 2/pi modulo 4 with 62 bits of fraction. Inlined, so
// that a loop over threads in vector lanes can run it beside the fast reduction.
VEXLOR_SHARED_CODE Reduced ReduceLarge(float x) {
    const uint32_t bits = BitsOf(x) & 0x7FFFFFFFu;
    const int32_t e = static_cast<int32_t>(bits >> 23) - 150;
    const uint64_t m = (bits & 0x7FFFFFu) | 0x800000u;
    // Bit i of 2/pi (i = 1 is the first after the point) is bit 31 + i of the table; the window
    // starts at bit e - 1, since the bits before it only add multiples of 4.
    const auto offset = static_cast<uint32_t>(e + 30);
    const uint32_t word = offset >> 5, shift = offset & 31;
    uint64_t window[3];
    for (uint32_t i = 0; i < 3; ++i) {
        const uint64_t pair = uint64_t{TwoOverPiWord(word + i)} << 32 | TwoOverPiWord(word + i + 1);
        window[i] = (pair << shift) >> 32;
    }
    // |x| 2/pi modulo 4, in units of 2^-62.
    const uint64_t turns = ((m * window[0]) << 32) + m * window[1] + ((m * window[2]) >> 32);
    const uint64_t multiple = (turns + (uint64_t{1} << 61)) >> 62;
    const auto fraction = static_cast<int64_t>(turns - (multiple << 62));  // in [-2^61, 2^61)
    uint64_t magnitude = static_cast<uint64_t>(fraction < 0 ? -fraction : fraction);
    // Normalised so that bit 63 is set; a zero fraction stays zero.
    int32_t leading = 0;
    for (int32_t step = 32; step > 0; step /= 2) {
        const bool below = magnitude < (uint64_t{1} << (64 - step));
        magnitude = below ? magnitude << step : magnitude;
        leading += below ? step : 0;
    }
    // r = fraction 2^-62 pi/2; pi/2 in 32 bits after the point (rounded), times the top 32 bits
    // (zero, or at least 2^31: the product is zero or in [2^62, pi 2^62)).
    const FloatPair split = SplitIntoFloats((magnitude >> 32) * 0xC90FDAA2u);
    const float high = split.high, low = split.low;
    const float scale = PowerOfTwo(-61 - leading);
    const float sign = (fraction < 0) != (BitsOf(x) >> 31 != 0) ? -1.0f : 1.0f;
    const auto quadrant = static_cast<uint32_t>(BitsOf(x) >> 31 ? 0u - multiple : multiple);
    // An infinity or NaN reduces to NaN.
    const float notANumber = x - x;
    const bool finite = bits < 0x7F800000u;
    return {finite ? sign * (high * scale) : notANumber, finite ? sign * (low * scale) : notANumber, quadrant};
}

// sin and cos of r = hi + lo, |r| <= pi/4 (a little beyond, where the multiple was rounded the
// other way): minimax polynomials of degree 7 and 8, with the low part as a first-order term.
struct SinCosPair {
    float sin, cos;
};
VEXLOR_SHARED_CODE SinCosPair SinCosOfReduced(float hi, float lo) {
    const float z = hi * hi;
    const float zError = SquareError(hi, z);
    const float sinTail = -0x1.555556p-3f + z * (0x1.111108p-7f + z * (-0x1.a00f80p-13f + z * 0x1.6cd1f2p-19f));
    const float sin = hi + ((hi * sinTail - 0.5f * lo) * z + (hi * sinTail * zError + lo));
    const float cosTail = 0x1.55554ap-5f + z * (-0x1.6c0c34p-10f + z * 0x1.99eb9cp-16f);
    const float halfZ = 0.5f * z;
    const float w = 1.0f - halfZ;
    const float cos = w + (((1.0f - w) - halfZ) + ((z * z * cosTail - hi * lo) - 0.5f * zError));
    return {sin, cos};
}

VEXLOR_SHARED_CODE Reduced Reduce(float x) {
#if defined(__CUDA_ARCH__)
    if (Abs(x) < kFastReductionBound) return ReduceFast(x);
    return ReduceLarge(x);
#else
    // Both, and a choice: vector lanes cannot take a branch of their own.
    const Reduced fast = ReduceFast(x), large = ReduceLarge(x);
    const bool small = Abs(x) < kFastReductionBound;
    return {small ? fast.hi : large.hi, small ? fast.lo : large.lo, small ? fast.quadrant : large.quadrant};
#endif
}

}  // namespace detail

// e^x.
VEXLOR_SHARED_CODE float Exp(float x) {
    using namespace detail;
    // Beyond these every result overflows or rounds to zero; NaN passes both.
    x = x > 89.0f ? 89.0f : x;
    x = x < -104.0f ? -104.0f : x;
    // x = k ln 2 + hi - lo with |hi - lo| <= ln 2 / 2.
    const float shifted = x * kLog2OfE + kRoundingShift;
    const float k = shifted - kRoundingShift;
    const auto kInt = static_cast<int32_t>(BitsOf(shifted) - kRoundingShiftBits);
    const float hi = x - k * kLn2High;  // exact
    const float lo = k * kLn2Low;
    const float r = hi - lo;
    const float tail = r * r *
                       (0x1.fffffcp-2f +
                        r * (0x1.555492p-3f + r * (0x1.5558f2p-5f + r * (0x1.1239d4p-7f + r * 0x1.6a244cp-10f))));
    // 1 + hi is taken exactly, as a rounded sum and its error.
    const float one = 1.0f + hi;
    const float y = one + ((hi - (one - 1.0f)) - (lo - tail));
    // 2^k in two factors, each a normal number, so that a subnormal result is rounded once.
    const int32_t k1 = kInt >> 1;
    return y * PowerOfTwo(k1) * PowerOfTwo(kInt - k1);
}

// The natural logarithm.
VEXLOR_SHARED_CODE float Log(float x) {
    using namespace detail;
    // Subnormals are scaled into the normal range first.
    const bool subnormal = x < 0x1p-126f;
    const float scaled = subnormal ? x * 0x1p+23f : x;
    // x = 2^k (1 + f) with 1 + f in [sqrt(2)/2, sqrt(2)).
    const uint32_t offset = BitsOf(scaled) - 0x3F3504F3u;
    const int32_t k = (static_cast<int32_t>(offset) >> 23) - (subnormal ? 23 : 0);
    const float f = FloatOf((offset & 0x7FFFFFu) + 0x3F3504F3u) - 1.0f;  // exact
    // log(1 + f) = f - (f^2/2 - s (f^2/2 + R)) with s = f / (2 + f) and R(s^2) = log((1 + s) / (1 - s)) / s - 2.
    const float s = f / (2.0f + f);
    const float z = s * s;
    const float tail = z * (0x1.55557ap-1f + z * (0x1.995ed0p-2f + z * 0x1.31e0dep-2f));
    const float square = f * f;
    const float halfSquare = 0.5f * square;
    // k ln 2 + f - f^2/2 is summed exactly, as a rounded sum and its errors.
    const auto kf = static_cast<float>(k);
    const Sum lead = TwoSum(kf * kLn2High, f);
    const Sum head = TwoSum(lead.value, -halfSquare);
    const float rest = (lead.error + head.error) - 0.5f * SquareError(f, square);
    const float result = head.value + (rest + (s * (halfSquare + tail) + kf * kLn2Low));
    const float special = x == 0.0f ? -Infinity() : (x > 0.0f ? x : FloatOf(0x7FC00000u));
    return x > 0.0f && x < Infinity() ? result : special;
}

// Both at once, sharing the reduction.
struct SinAndCos {
    float sin, cos;
};

namespace detail {

VEXLOR_SHARED_CODE SinAndCos SinCosOf(float x, const Reduced& r) {
    const SinCosPair pair = SinCosOfReduced(r.hi, r.lo);
    const float sinValue = r.quadrant & 1 ? pair.cos : pair.sin;
    const float cosValue = r.quadrant & 1 ? pair.sin : pair.cos;
    const float sin = r.quadrant & 2 ? -sinValue : sinValue;
    return {Abs(x) < 0x1p-12f ? x : sin, (r.quadrant + 1) & 2 ? -cosValue : cosValue};
}

}  // namespace detail

VEXLOR_SHARED_CODE SinAndCos SinCos(float x) { return detail::SinCosOf(x, detail::Reduce(x)); }

// The magnitude below which SinCos reduces its argument by the short reduction alone.
inline constexpr float kSmallAngle = detail::kFastReductionBound;

// SinCos of an argument below kSmallAngle in magnitude: the same bits, without the long reduction
// that vector lanes would otherwise run beside the short one.
VEXLOR_SHARED_CODE SinAndCos SinCosOfSmallAngle(float x) { return detail::SinCosOf(x, detail::ReduceFast(x)); }

VEXLOR_SHARED_CODE float Sin(float x) {
    using namespace detail;
    const Reduced r = Reduce(x);
    const SinCosPair pair = SinCosOfReduced(r.hi, r.lo);
    const float value = r.quadrant & 1 ? pair.cos : pair.sin;
    const float result = r.quadrant & 2 ? -value : value;
    // sin x rounds to x below 2^-12; this also keeps the sign of a zero.
    return Abs(x) < 0x1p-12f ? x : result;
}

VEXLOR_SHARED_CODE float Cos(float x) {
    using namespace detail;
    const Reduced r = Reduce(x);
    const SinCosPair pair = SinCosOfReduced(r.hi, r.lo);
    const float value = r.quadrant & 1 ? pair.sin : pair.cos;
    return (r.quadrant + 1) & 2 ? -value : value;
}

// The angle of the point (x, y) from the positive x axis, in [-pi, pi].
VEXLOR_SHARED_CODE float Atan2(float y, float x) {
    using namespace detail;
    float ax = Abs(x), ay = Abs(y);
    // Two infinities make the angle of the diagonal.
    const bool infinities = ax == Infinity() && ay == Infinity();
    ax = infinities ? 1.0f : ax;
    ay = infinities ? 1.0f : ay;
    const bool steep = ay > ax;
    const float lesser = steep ? ax : ay, greater = steep ? ay : ax;
    // The ratio t = lesser / greater in [0, 1] (not near and far: windows.h makes those macros);
    // above 1/2 it is taken as atan t = pi/4 + atan((lesser - greater) / (lesser + greater)), whose
    // numerator is exact. With greater near 2^125 the sum is halved twice first.
    const bool reduced = lesser > 0.5f * greater;
    const float halving = greater > 0x1p+125f ? 0.25f : 1.0f;
    const float numerator = reduced ? (lesser - greater) * halving : lesser;
    const float denominator = reduced ? lesser * halving + greater * halving : greater;
    const float t = greater == 0.0f ? 0.0f : numerator / denominator;
    // What the rounding of the division and of the sum in the denominator left out, as a
    // first-order term: (numerator - t denominator) / denominator with the product taken
    // exactly, on copies scaled so that the denominator lies in [1, 2).
    const float denominatorError = reduced ? lesser * halving - (denominator - greater * halving) : 0.0f;
    const float preScale = denominator < 0x1p-64f ? 0x1p+64f : (denominator > 0x1p+64f ? 0x1p-64f : 1.0f);
    const float scale = PowerOfTwo(127 - static_cast<int32_t>(BitsOf(denominator * preScale) >> 23));
    const float scaledDenominator = denominator * preScale * scale;
    const float product = t * scaledDenominator;
    const float remainder = (numerator * preScale * scale - product) - ProductError(t, scaledDenominator, product);
    const float correction = (remainder - t * (denominatorError * preScale * scale)) / scaledDenominator;
    const float tError = Abs(t) > 0x1p-90f && greater < Infinity() ? correction : 0.0f;
    const float z = t * t;
    const float tail =
        t * z *
        (-0x1.555512p-2f + z * (0x1.997b54p-3f + z * (-0x1.224de2p-3f + z * (0x1.a0277ep-4f + z * -0x1.a4766ap-5f))));
    // The angle is (multiple) pi/4 plus or minus atan t: the octant of (|x|, |y|), then the half
    // plane of x. The multiple of pi/4 and t are summed exactly.
    const bool left = BitsOf(x) >> 31 != 0;
    const int32_t base = reduced ? 1 : 0;
    const int32_t multiple = left ? (steep ? 2 + base : 4 - base) : (steep ? 2 - base : base);
    const float sign = steep != left ? -1.0f : 1.0f;
    const float m = static_cast<float>(multiple);
    const Sum head = TwoSum(m * 0x1.921fb0p-1f, sign * t);
    const float angle = head.value + (head.error + (m * 0x1.5110b4p-23f + sign * (tail + (tError - tError * z))));
    const float result = WithSignOf(angle, y);
    return x != x || y != y ? x + y : result;
}

}  // namespace vexlor::maths
