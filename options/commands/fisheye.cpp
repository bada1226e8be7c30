// fisheye: a fish-eye lens over a circle of the picture.
#include <algorithm>
#include <cmath>

#include "interface/Methods.h"
#include "options/EffectList.h"

namespace vexlor::options {

// The method's curvature is per pixel of the circle's radius t; the option is the curvature times
// t, so that a lens looks the same at every size. The mappings stay finite while it is above -1.
Effect commands::fisheye() {
    return {"fisheye",
            "a fish-eye lens: the middle of a circle enlarged (or, with --inverse, shrunk)",
            {Number("curvature", "C", "3.6", -0.99, 1000,
                    "strength of the distortion, as the curvature times the circle's radius; not 0, negative "
                    "values turn it around"),
             Number("radius", "R", "1.5", 0.01, 4, "radius of the circle as a fraction of half the shorter side"),
             Position("center-x", "0.5", "centre column"),
             Position("center-y", "0.5", "centre row"),
             Flag("inverse", "use the inverse (logarithmic) mapping")},
            "--curvature 8 --radius 0.8",
            [](const Invocation& run) {
                const double strength = run.values.Number("curvature");
                const double ratio = run.values.Number("radius");
                const double t = std::min(run.frame.width, run.frame.height) * ratio * 0.5;
                const FishEyeParams params{static_cast<float>(strength / t), static_cast<float>(ratio),
                                           run.values.Place("center-x", run.frame.width),
                                           run.values.Place("center-y", run.frame.height)};
                if (run.values.Flag("inverse")) {
                    run.Check(methods::FishEye_Inverse(run.vexlor, run.Frame(), params), "FishEye_Inverse");
                } else {
                    run.Check(methods::FishEye_NoInverse(run.vexlor, run.Frame(), params), "FishEye_NoInverse");
                }
            },
            [](const Values& values) {
                if (std::fabs(values.Number("curvature")) < 1e-6)
                    throw OptionError("--curvature " + values.Text("curvature") + ": must not be 0");
            }};
}

}  // namespace vexlor::options
