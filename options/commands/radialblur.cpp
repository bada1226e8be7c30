// radialblur: a zoom blur toward a centre point.
#include <cmath>

#include "interface/Methods.h"
#include "options/EffectList.h"
#include "options/Tables.h"

namespace vexlor::options {

// The last of n samples reaches (n - 1) / (cx + n - 1) of the way to the centre, so the strength
// f sets n - 1 = f cx / (1 - f): the blur scales with the picture.
Effect commands::radialblur() {
    return {"radialblur",
            "a zoom blur toward a centre point",
            {Position("center-x", "0.5", "centre column"),
             Position("center-y", "0.5", "centre row"),
             Number("strength", "F", "0.2", 0, 0.5, "how far toward the centre the blur reaches")},
            "--strength 0.2 --center-y 0.4",
            [](const Invocation& run) {
                const double cx = run.values.Fraction("center-x", run.frame.width) * run.frame.width;
                const double cy = run.values.Fraction("center-y", run.frame.height) * run.frame.height;
                const double strength = run.values.Number("strength");
                const auto samples = static_cast<int32_t>(1 + std::lround(strength * cx / (1 - strength)));
                const ZoomTables tables = MakeZoomTables(cx, cy, samples, run.frame.width, run.frame.height);
                const RadialBlurParams params{samples, tables.scaleX.data(), tables.scaleY.data(),
                                              tables.offsetY.data(), samples};
                run.Check(methods::RadialBlur(run.vexlor, run.Frame(), params), "RadialBlur");
            }};
}

}  // namespace vexlor::options
