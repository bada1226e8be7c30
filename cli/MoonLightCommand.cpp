// vexlor moonlight: a cool, streaked night look inside (or outside) a feathered box or ellipse.
#include "cli/Command.h"
#include "cli/RegionOptions.h"

namespace vexlor::cli {
namespace {

void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const int degree = arguments.Integer("degree");
    if (degree < 0 || degree > 1024) throw UsageError("--degree must lie in 0..1024");
    ApplyInRegion(vexlor, &IVexlor::MoonLight, "MoonLight", frame, arguments, degree);
}

VEXLOR_COMMAND({"moonlight",
                "a blue night tint with diagonal streaks of light, inside a feathered region",
                WithRegionOptions({{"degree", "N", "16", "length of the streak in pixels, 0..1024"}}),
                true,
                Apply});

}  // namespace
}  // namespace vexlor::cli
