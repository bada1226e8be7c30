// chinesepainting: a soft monochrome wash on warm paper.
#include "interface/Methods.h"
#include "options/EffectList.h"

namespace vexlor::options {

Effect commands::chinesepainting() {
    return {"chinesepainting",
            "a soft monochrome wash on warm paper, its contrast pivoting on the mean tone",
            {Size("radius", "0.0083", 0, kMaxSide, 0.5, "blur radius of the wash")},
            "--radius 0.02",
            [](const Invocation& run) {
                // The radius is worked out on each run because it scales with the frame: the
                // default 0.0083 comes to about 9 pixels on a shorter side of 1080.
                run.Check(methods::ChinesePainting(run.vexlor, run.Frame(), ChinesePaintingParams{run.Pixels("radius")}),
                          "ChinesePainting");
            }};
}

}  // namespace vexlor::options
