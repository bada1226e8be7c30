// Commands whose effect takes one blur radius, and the check every radius option shares.
#pragma once

#include <string>

#include "cli/Command.h"

namespace vexlor::cli {

// A radius option's value, 0 or more.
inline int Radius(const Arguments& arguments, const char* name) {
    const int radius = arguments.Integer(name);
    if (radius < 0) throw UsageError("--" + std::string(name) + " must be 0 or more");
    return radius;
}

using RadiusMethod = HRESULT (IVexlor::*)(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                                          int32_t blurRadius, uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst,
                                          uint8_t bCopyToHost);

// The command `name` running `method` with the --radius option, RGB or (--yuv) YUV frames.
inline CommandSpec RadiusCommand(const char* name, const char* summary, const char* defaultRadius, const char* help,
                                 RadiusMethod method, const char* methodName) {
    return {name, summary, {{"radius", "N", defaultRadius, help}}, true,
            [=](IVexlor& vexlor, Image& frame, const Arguments& arguments) {
                const int radius = Radius(arguments, "radius");
                const uint8_t bRGB = arguments.Flag("yuv") ? 0 : 1;
                Check((vexlor.*method)(frame.width, frame.height, frame.pixels.data(), frame.pixels.data(), radius,
                                       bRGB, nullptr, nullptr, 1),
                      methodName);
            }};
}

}  // namespace vexlor::cli
