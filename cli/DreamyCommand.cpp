// vexlor dreamy: a soft glow inside (or outside) a feathered box or ellipse.
#include "cli/Command.h"
#include "cli/RegionOptions.h"

namespace vexlor::cli {
namespace {

void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const int radius = arguments.Integer("radius");
    if (radius < 0) throw UsageError("--radius must not be negative");
    ApplyInRegion(vexlor, &IVexlor::Dreamy, "Dreamy", frame, arguments, radius);
}

VEXLOR_COMMAND({"dreamy",
                "a blurred copy screened over the picture, inside a feathered region",
                WithRegionOptions({{"radius", "N", "8", "box blur radius in pixels"}}),
                true,
                Apply});

}  // namespace
}  // namespace vexlor::cli
