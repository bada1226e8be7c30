// vexlor fisheye: a fish-eye lens over a circle of the picture.
#include <algorithm>

#include "cli/Command.h"
#include "cli/Position.h"

namespace vexlor::cli {
namespace {

// Refuses values outside the lens's range, then runs the chosen mapping in place: the frame is
// both source and destination.
void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const double curvature = arguments.Number("curvature");
    const double radius = arguments.Number("radius");
    // Written as a negation so that a NaN, which compares false with everything, is refused along
    // with 0 and negatives.
    if (!(radius > 0)) throw UsageError("--radius must be above 0");
    // The mappings are finite only while 1 + curvature * t > 0, t the radius in pixels.
    const double t = std::min(frame.width, frame.height) * radius * 0.5;
    // For a 640 x 360 frame at radius 1, t is 360 * 1 * 0.5 = 180. A curvature of 0.02 gives 1 +
    // 3.6 = 4.6 and passes; -0.005 gives 0.1 and still passes; -0.01 gives -0.8 and is refused.
    if (curvature == 0 || !(1 + curvature * t > 0))
        throw UsageError("--curvature must not be 0, nor so negative that curvature x radius in pixels reaches -1");
    const int centerX = Position(arguments, "center-x", frame.width);
    const int centerY = Position(arguments, "center-y", frame.height);
    const bool inverse = arguments.Flag("inverse");
    // Both mappings have the same signature, so a member pointer picks one and the argument list
    // is written once.
    auto method = inverse ? &IVexlor::FishEye_Inverse : &IVexlor::FishEye_NoInverse;
    Check((vexlor.*method)(frame.width, frame.height, frame.pixels.data(), frame.pixels.data(),
                           static_cast<float>(curvature), static_cast<float>(radius), centerX, centerY, nullptr,
                           nullptr, 1),
          inverse ? "FishEye_Inverse" : "FishEye_NoInverse");
}

VEXLOR_COMMAND({"fisheye",
                "a fish-eye lens: the middle of a circle enlarged (or, with --inverse, shrunk)",
                {{"curvature", "C", "0.02", "strength of the distortion; negative values turn it around"},
                 {"radius", "R", "1", "radius of the circle as a fraction of half the smaller side"},
                 {"center-x", "X", "0.5", "centre column: a fraction of the width, or pixels like 320px"},
                 {"center-y", "Y", "0.5", "centre row: a fraction of the height, or pixels like 180px"},
                 {"inverse", nullptr, nullptr, "use the inverse (logarithmic) mapping"}},
                false,
                Apply});

}  // namespace
}  // namespace vexlor::cli
