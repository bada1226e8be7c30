// abstract: a flat, poster-like picture with a faint relief.
#include "interface/Methods.h"
#include "options/EffectList.h"

namespace vexlor::options {

// By the help's rule, the default step of 32 takes a channel of 100 down to 96. The range starts
// at 1 because a step of 0 has no multiples to round to.
Effect commands::abstract() {
    return {"abstract",
            "a blurred picture with its colours in few steps and a faint embossed relief",
            {Size("radius", "0.011", 0, kMaxSide, 0.5, "box blur radius"),
             Integer("quantization", "32", 1, 255, "colour step: each channel is rounded down to a multiple of N"),
             Number("relief", "S", "1.5", -10, 10, "strength of the relief; 0 for none, negative to invert it")},
            "--radius 0.02 --quantization 48",
            [](const Invocation& run) {
                // The relief comes first here, unlike in the option list. The radius depends on
                // the frame: 0.011 of a shorter side of 1080 is about 12 pixels.
                const AbstractionismParams params{static_cast<float>(run.values.Number("relief")),
                                                  run.Pixels("radius"),
                                                  static_cast<int32_t>(run.values.Integer("quantization"))};
                run.Check(methods::Abstractionism(run.vexlor, run.Frame(), params), "Abstractionism");
            }};
}

}  // namespace vexlor::options
