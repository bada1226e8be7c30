// penink: the picture as an ink drawing washed with colour.
#include "interface/Methods.h"
#include "options/EffectList.h"

namespace vexlor::options {

Effect commands::penink() {
    // The method keeps the low byte of L x 128: 2 would wrap to 0.
    return {"penink",
            "an ink drawing washed with the picture's colours",
            {Number("black-level", "L", "0.25", 0, 1.99, "wash tones up to L x 128 print black")},
            "--black-level 0.6",
            [](const Invocation& run) {
                const PenInkParams params{static_cast<float>(run.values.Number("black-level"))};
                run.Check(methods::PenInk(run.vexlor, run.Frame(), params), "PenInk");
            }};
}

}  // namespace vexlor::options
