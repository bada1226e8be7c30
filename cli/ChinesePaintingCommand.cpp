// vexlor chinesepainting: a soft monochrome wash on warm paper.
#include "cli/Command.h"

namespace vexlor::cli {
namespace {

void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const int radius = arguments.Integer("radius");
    if (radius < 0) throw UsageError("--radius must be 0 or more");
    const bool rgb = !arguments.Flag("yuv");
    Check(vexlor.ChinesePainting(frame.width, frame.height, frame.pixels.data(), frame.pixels.data(), radius,
                                 rgb ? 1 : 0, nullptr, nullptr, 1),
          "ChinesePainting");
}

VEXLOR_COMMAND({"chinesepainting",
                "a soft monochrome wash on warm paper, its contrast pivoting on the mean tone",
                {{"radius", "N", "3", "blur radius of the wash in pixels, 0 or more"}},
                true,
                Apply});

}  // namespace
}  // namespace vexlor::cli
