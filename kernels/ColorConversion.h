// Conversion between RGB frames and YUV frames (studio-range BT.601). The call of an effect that
// works in RGB converts a YUV frame on the way in and back on the way out.
#pragma once

#include <cstdint>

#include "language/Kernel.h"

namespace vexlor {

// A YUV pixel (bytes V, U, Y) as an RGB pixel (bytes B, G, R); byte 3 becomes 0.
VEXLOR_SHARED_CODE uint32_t YuvToRgb(uchar4 yuv) {
    const float u = static_cast<float>(int{yuv.y} - 128);
    const float y = static_cast<float>(int{yuv.z} - 16);
    const float v = static_cast<float>(int{yuv.x} - 128);
    const float c = 1.164f * y;
    const float green = c - 0.391f * u - 0.813f * v;
    const float blue = 2.018f * u + c;
    const float red = 1.596f * v + c;
    return Pack(ClampToByte(TruncateToInt(blue)), ClampToByte(TruncateToInt(green)), ClampToByte(TruncateToInt(red)));
}

// An RGB pixel as a YUV pixel; byte 3 becomes 0. For bytes the values lie in 16..240.
VEXLOR_SHARED_CODE uint32_t RgbToYuv(uchar4 rgb) {
    const float blue = rgb.x, green = rgb.y, red = rgb.z;
    const float u = (0.439f * blue + (-0.148f * red - 0.291f * green)) + 128.0f;
    const float v = ((0.439f * red - 0.368f * green) - 0.071f * blue) + 128.0f;
    const float y = (0.098f * blue + (0.504f * green + 0.257f * red)) + 16.0f;
    return Pack(TruncateToUint(v), TruncateToUint(u), TruncateToUint(y));
}

enum class Conversion { kYuvToRgb, kRgbToYuv };

// One thread per pixel under a per-pixel launch, with no tail test: the threads past the last
// pixel convert the zeros read beyond the source into the padding of dst.
template <Conversion To>
__global__ void ConvertFrame(Texture<uchar4> source, uint32_t* dst) {
    const uint32_t i = PixelIndex();
    const uchar4 pixel = tex1Dfetch(source, static_cast<int>(i));
    dst[i] = To == Conversion::kYuvToRgb ? YuvToRgb(pixel) : RgbToYuv(pixel);
}

}  // namespace vexlor
