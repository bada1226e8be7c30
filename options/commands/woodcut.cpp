// woodcut: a two-tone print, white paper and black strokes.
#include "interface/Methods.h"
#include "options/EffectList.h"

namespace vexlor::options {

// Describes the effect's single option and the lambda that runs it, which converts the radius to
// pixels and calls one of two methods according to the frame's format.
Effect commands::woodcut() {
    return {"woodcut",
            "a two-tone print: black where a pixel is darker than its surroundings, white elsewhere",
            {Size("radius", "0.033", 1, kMaxSide, 0.5, "radius of the surroundings; strokes are a fifth of it")},
            "--radius 0.02",
            [](const Invocation& run) {
                const WoodcutParams params{static_cast<float>(run.Pixels("radius"))};
                // Both methods take the same parameters; run.yuv must pick the one that matches
                // how the frame's pixels are held.
                if (run.yuv) {
                    run.Check(methods::Woodcut_YUV(run.vexlor, run.Frame(), params), "Woodcut_YUV");
                } else {
                    run.Check(methods::Woodcut_RGB(run.vexlor, run.Frame(), params), "Woodcut_RGB");
                }
            }};
}

}  // namespace vexlor::options
