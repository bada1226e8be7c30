// glow: a soft, brightened version of the picture.
#include "interface/Methods.h"
#include "options/EffectList.h"

namespace vexlor::options {

Effect commands::glow() {
    // The method's window of 2 radius + 1 pixels is counted in a byte.
    return {"glow",
            "the picture box-blurred twice and brightened by a linear dodge",
            {Size("radius", "0.022", 0, 127, 0.5, "box radius"),
             Number("strength", "S", "0.5", 0, 10, "brightening: 0 keeps the blurred picture, 1 doubles it")},
            "--radius 0.05 --strength 1",
            [](const Invocation& run) {
                const GlowParams params{run.Pixels("radius"), static_cast<float>(run.values.Number("strength"))};
                run.Check(methods::Glow(run.vexlor, run.Frame(), params), "Glow");
            }};
}

}  // namespace vexlor::options
