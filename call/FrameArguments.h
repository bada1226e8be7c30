// What every effect method says about its frame, and how an effect treats the frame's colours.
#pragma once

#include <cstdint>

namespace vexlor {

// kRgb: the effect works on RGB frames, and the call converts a YUV frame on the way in and out.
// kAsGiven: the effect gets the frame as it came; it treats the bytes of either format alike, or
// has a method or a kernel per format.
enum class ColorModel { kAsGiven, kRgb };

// The frame parameters that every method shares. bRGB is 1 for an RGB frame (methods without the
// flag take their format from the method); ppDevDst receives the result's device address, pDst
// its copy when bCopyToHost is 1.
struct FrameArguments {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    const uint32_t* pSrc = nullptr;
    uint32_t* pDst = nullptr;
    uint8_t bRGB = 1;
    uint32_t* pDevSrc = nullptr;
    uint32_t** ppDevDst = nullptr;
    uint8_t bCopyToHost = 0;
};

}  // namespace vexlor
