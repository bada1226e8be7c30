// coloredge: glowing colour edges on black.
#include "interface/Methods.h"
#include "options/EffectList.h"

namespace vexlor::options {

Effect commands::coloredge() {
    return {"coloredge",
            "glowing colour edges on black, the strongest edge at full brightness",
            {Size("radius", "0.0028", 0, kMaxSide, 0.5, "blur radius before the edges are found")},
            "--radius 0.01",
            [](const Invocation& run) {
                // The radius follows the frame's shorter side, so the default 0.0028 is about 3
                // pixels at 1080 and about 6 at 2160, blurring the same share of the picture.
                run.Check(methods::ColorEdge(run.vexlor, run.Frame(), ColorEdgeParams{run.Pixels("radius")}),
                          "ColorEdge");
            }};
}

}  // namespace vexlor::options
