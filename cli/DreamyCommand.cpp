// vexlor dreamy: a soft glow inside (or outside) a feathered box or ellipse.
#include "cli/Command.h"
#include "cli/RegionOptions.h"

namespace vexlor::cli {
namespace {

void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const int radius = arguments.Integer("radius");
    if (radius < 0) throw UsageError("--radius must not be negative");
    const Region region = ReadRegion(arguments, frame);
    Check(vexlor.Dreamy(frame.width, frame.height, frame.pixels.data(), frame.pixels.data(), radius, region.top,
                        region.bottom, region.right, region.left, arguments.Flag("yuv") ? 0 : 1, region.shape,
                        region.feather, region.inverse, nullptr, nullptr, 1),
          "Dreamy");
}

VEXLOR_COMMAND({"dreamy",
                "a blurred copy screened over the picture, inside a feathered region",
                WithRegionOptions({{"radius", "N", "8", "box blur radius in pixels"}}),
                true,
                Apply});

}  // namespace
}  // namespace vexlor::cli
