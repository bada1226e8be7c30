// Studio-range Y, Cb, Cr of an RGB pixel in 12-bit fixed point, and back: the integer conversion
// that colour matching works in. Signed 32-bit arithmetic with arithmetic shifts.
#pragma once

#include <cstdint>

#include "language/Kernel.h"

namespace vexlor {

struct YCbCr {
    int32_t y, cb, cr;
};

VEXLOR_SHARED_CODE YCbCr ToYCbCr(int32_t blue, int32_t green, int32_t red) {
    return {Luma(blue, green, red), (1798 * blue - 606 * red - 1192 * green + 526336) >> 12,
            (1798 * red - 1507 * green - 291 * blue + 526336) >> 12};
}

// The change of Y, Cb and Cr that a change of blue, green and red makes: the conversion above
// without its offsets, rounded alike.
VEXLOR_SHARED_CODE YCbCr YCbCrChange(int32_t blue, int32_t green, int32_t red) {
    const YCbCr shifted = ToYCbCr(blue, green, red);
    return {shifted.y - 16, shifted.cb - 128, shifted.cr - 128};
}

// The red, green and blue of a luma and a chroma pair, not clamped: they may fall outside 0..255.
// A chroma far out of range wraps the sums around in 32 bits; they are formed unsigned and shifted
// as signed.
struct FixedPointRgb {
    int32_t red, green, blue;
};

VEXLOR_SHARED_CODE FixedPointRgb ToFixedPointRgb(int32_t y, int32_t cb, int32_t cr) {
    const uint32_t luma = 4768u * static_cast<uint32_t>(y);
    const auto b = static_cast<uint32_t>(cb), r = static_cast<uint32_t>(cr);
    auto level = [](uint32_t sum) { return static_cast<int32_t>(sum) >> 12; };
    return {level(luma + 6537u * r - 910976u), level(luma - 1602u * b - 3330u * r + 557056u),
            level(luma + 8266u * b - 1132288u)};
}

// The RGB pixel (byte 3 = 0) of a luma and a chroma pair; the chroma is taken as it is, the
// channels are clamped.
VEXLOR_SHARED_CODE uint32_t FromYCbCr(int32_t y, int32_t cb, int32_t cr) {
    const FixedPointRgb rgb = ToFixedPointRgb(y, cb, cr);
    return Pack(ClampToByte(rgb.blue), ClampToByte(rgb.green), ClampToByte(rgb.red));
}

}  // namespace vexlor
