// What the dreamy and moonlight commands share: the region the effect shows in, as fractions of the
// frame, its shape and feather, whether the mask is inverted, and the call of the method.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/Command.h"
#include "cli/Image.h"

namespace vexlor::cli {

// The command's own options followed by the region's.
inline std::vector<OptionSpec> WithRegionOptions(std::vector<OptionSpec> options) {
    options.insert(options.end(),
                   {{"left", "X", "0.2", "left edge of the region as a fraction of the width"},
                    {"right", "X", "0.8", "right edge of the region as a fraction of the width"},
                    {"top", "Y", "0.2", "top edge of the region as a fraction of the height"},
                    {"bottom", "Y", "0.8", "bottom edge of the region as a fraction of the height"},
                    {"shape", "SHAPE", "ellipse", "box, ellipse (inscribed in the box) or none (no region blend)"},
                    {"feather", "F", "0.5", "width of the soft edge, 0..1 of the way to the middle"},
                    {"inverse", nullptr, nullptr, "show the effect outside the region instead"}});
    return options;
}

// The region in the method's terms.
struct Region {
    int32_t top, bottom, right, left;
    int32_t shape;
    float feather;
    uint8_t inverse;
};

inline Region ReadRegion(const Arguments& arguments, const Image& frame) {
    auto edge = [&](const char* name, int32_t size) {
        const double fraction = arguments.Number(name);
        if (fraction < 0 || fraction > 1) throw UsageError(std::string("--") + name + " must lie in 0..1");
        return static_cast<int32_t>(std::lround(fraction * size));
    };
    const std::string shape = arguments.Text("shape");
    if (shape != "box" && shape != "ellipse" && shape != "none")
        throw UsageError("--shape must be box, ellipse or none");
    const double feather = arguments.Number("feather");
    if (feather < 0 || feather > 1) throw UsageError("--feather must lie in 0..1");
    return {edge("top", frame.height),
            edge("bottom", frame.height),
            edge("right", frame.width),
            edge("left", frame.width),
            shape == "box" ? 0 : shape == "ellipse" ? 1 : 2,
            static_cast<float>(feather),
            uint8_t{arguments.Flag("inverse")}};
}

// Dreamy and MoonLight take the same parameters; the fifth is the blur radius or the streak length.
using RegionMethod = HRESULT (IVexlor::*)(int32_t, int32_t, const uint32_t*, uint32_t*, int32_t, int32_t, int32_t,
                                          int32_t, int32_t, uint8_t, int32_t, float, uint8_t, uint32_t*, uint32_t**,
                                          uint8_t);

// Applies the method to the frame in place, in the region that the options give.
inline void ApplyInRegion(IVexlor& vexlor, RegionMethod method, const char* name, Image& frame,
                          const Arguments& arguments, int32_t strength) {
    const Region region = ReadRegion(arguments, frame);
    Check((vexlor.*method)(frame.width, frame.height, frame.pixels.data(), frame.pixels.data(), strength, region.top,
                           region.bottom, region.right, region.left, arguments.Flag("yuv") ? 0 : 1, region.shape,
                           region.feather, region.inverse, nullptr, nullptr, 1),
          name);
}

}  // namespace vexlor::cli
