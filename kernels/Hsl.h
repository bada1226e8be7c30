// Hue, saturation and lightness in integer fixed point, on a full scale of 65532 with hue sectors
// of one sixth (10922). Each component is kept as one byte, its value >> 8, so a round trip
// through the bytes loses the low bits: the scale is 256 per step and not 257.
#pragma once

#include <cstdint>

#include "language/Kernel.h"

namespace vexlor {

inline constexpr int32_t kHslScale = 65532;
inline constexpr int32_t kHslSixth = 10922;
inline constexpr int32_t kHslThird = 21844;
inline constexpr int32_t kHslHalf = 32766;
inline constexpr int32_t kHslTwoThirds = 43688;

// Components on the full scale; an achromatic pixel has hue two thirds and saturation 0.
struct Hsl {
    int32_t hue, saturation, lightness;
};

// dividend / divisor truncated toward zero, for |dividend| < 2^24 and 0 < divisor < 2^24, in
// single precision, which vector lanes divide twice as wide as double: both operands are exact
// floats, and a quotient n that is not whole lies at least 1 / divisor from the next integer, more
// than its rounding error of at most |n| 2^-24 (|n| divisor <= |dividend| < 2^24), so the rounded
// quotient truncates to n.
VEXLOR_SHARED_CODE int32_t SmallQuotient(int32_t dividend, int32_t divisor) {
    return static_cast<int32_t>(static_cast<float>(dividend) / static_cast<float>(divisor));
}

// For bytes: the quotients' dividends stay below 255 * 65532 + 255 < 2^24, their divisors at most 510.
VEXLOR_SHARED_CODE Hsl RgbToHsl(int32_t blue, int32_t green, int32_t red) {
    const int32_t cmax = green > red ? (green > blue ? green : blue) : (red > blue ? red : blue);
    const int32_t cmin = green < red ? (green < blue ? green : blue) : (red < blue ? red : blue);
    const int32_t sum = cmax + cmin;
    // sum is 0..510, so the dividend is not negative and divides unsigned.
    const int32_t lightness = static_cast<int32_t>(static_cast<uint32_t>(sum * kHslScale + 255) / 510u);
    if (cmax == cmin) return {kHslTwoThirds, 0, lightness};
    // Not zero here: cmax > cmin, and sum < 510 whenever the lightness is above one half. The
    // lightness is at most one half exactly while sum <= 255 (sum 255 gives 32766, 256 gives 32894),
    // so a caller that does not use it does not divide for it.
    const int32_t delta = cmax - cmin;
    const int32_t spread = sum <= 255 ? sum : 510 - sum;
    const int32_t saturation = SmallQuotient(delta * kHslScale + (spread >> 1), spread);
    const int32_t rounding = delta >> 1;
    // The sector of the largest channel chooses the difference and the offset; lanes then divide once.
    const int32_t difference = red == cmax ? green - blue : green == cmax ? blue - red : red - green;
    const int32_t offset = red == cmax ? 0 : green == cmax ? kHslThird : kHslTwoThirds;
    int32_t hue = SmallQuotient(difference * kHslSixth + rounding, delta) + offset;
    if (hue < 0) hue += kHslScale;
    if (hue > kHslScale) hue -= kHslScale;
    return {hue, saturation, lightness};
}

// Brings a value that lies at most one turn outside 0..65532 back into it.
VEXLOR_SHARED_CODE int32_t WrapHsl(int32_t value) {
    if (value < 0) return value + kHslScale;
    if (value > kHslScale) return value - kHslScale;
    return value;
}

// The level of one channel at hue h between the two bounds m1 and m2: m1 rising to m2 over the
// first sixth, m2 up to one half, falling back to m1 by two thirds, m1 after. The rise and the
// fall are one interpolation over the hue's distance into the ramp, so that lanes divide once.
VEXLOR_SHARED_CODE int32_t HslChannel(int32_t m1, int32_t m2, int32_t h) {
    h = WrapHsl(h);
    if (h >= kHslSixth && h <= kHslHalf - 1) return m2;
    if (h >= kHslTwoThirds) return m1;
    const int32_t along = h <= kHslSixth - 1 ? h : kHslTwoThirds - h;
    return m1 + ((m2 - m1) * along + kHslSixth / 2) / kHslSixth;
}

// For levels 0..65538, the range HslChannel gives from bytes: the dividend is then not negative
// (and below 2^24) and divides unsigned.
VEXLOR_SHARED_CODE int32_t HslLevelToByte(int32_t level) {
    return static_cast<int32_t>(static_cast<uint32_t>(level * 255 + kHslHalf) / static_cast<uint32_t>(kHslScale));
}

// The RGB pixel (B, G, R in x, y, z, each the low 8 bits; w = 0) of the hue, saturation and
// lightness bytes.
VEXLOR_SHARED_CODE uchar4 HslToRgb(int32_t hue8, int32_t saturation8, int32_t lightness8) {
    const int32_t hx = hue8 << 8, sx = saturation8 << 8, lx = lightness8 << 8;
    if (sx == 0) {
        // lx is 0..65280: the dividend is not negative and divides unsigned.
        const auto gray = static_cast<unsigned char>(static_cast<uint32_t>(lx * 255) / static_cast<uint32_t>(kHslScale));
        return uchar4{gray, gray, gray, 0};
    }
    // The products wrap around in 32 bits, and the conversion relies on it.
    // The two halves of the lightness divide the same way, so lanes divide once.
    const bool dark = lx <= kHslHalf;
    const int32_t scaled = (WrappingProduct(lx, dark ? sx + kHslScale : sx) + kHslHalf) / kHslScale;
    const int32_t m2 = dark ? scaled : lx + sx - scaled;
    const int32_t m1 = WrapHsl(2 * lx - m2);
    const int32_t upper = WrapHsl(m2);
    return uchar4{static_cast<unsigned char>(HslLevelToByte(HslChannel(m1, upper, hx - kHslThird))),
                  static_cast<unsigned char>(HslLevelToByte(HslChannel(m1, upper, hx))),
                  static_cast<unsigned char>(HslLevelToByte(HslChannel(m1, upper, hx + kHslThird))), 0};
}

}  // namespace vexlor
