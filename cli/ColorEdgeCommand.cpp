// vexlor coloredge: glowing colour edges on black.
#include "cli/Command.h"

namespace vexlor::cli {
namespace {

void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const int radius = arguments.Integer("radius");
    if (radius < 0) throw UsageError("--radius must be 0 or more");
    const bool rgb = !arguments.Flag("yuv");
    Check(vexlor.ColorEdge(frame.width, frame.height, frame.pixels.data(), frame.pixels.data(), radius, rgb ? 1 : 0,
                           nullptr, nullptr, 1),
          "ColorEdge");
}

VEXLOR_COMMAND({"coloredge",
                "glowing colour edges on black, the strongest edge at full brightness",
                {{"radius", "N", "1", "blur radius before the edges are found, 0 or more"}},
                true,
                Apply});

}  // namespace
}  // namespace vexlor::cli
