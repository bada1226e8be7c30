// dreamy: a soft glow inside (or outside) a feathered box or ellipse.
#include "interface/Methods.h"
#include "options/EffectList.h"
#include "options/Tables.h"

namespace vexlor::options {

Effect commands::dreamy() {
    std::vector<Option> options = {Size("radius", "0.04", 0, kMaxSide, 0.5, "box blur radius")};
    // The loop keeps the returned vector alive until it ends, so its options can be moved out.
    for (Option& option : RegionOptions("ellipse")) options.push_back(std::move(option));
    return {"dreamy",
            "a blurred copy screened over the picture, inside a feathered region",
            std::move(options),
            "--radius 0.04 --shape box --inverse",
            [](const Invocation& run) {
                // MakeRegion needs the frame's size and so runs here, while CheckRegion, passed as
                // the last member, needs only the values.
                const DreamyParams params{run.Pixels("radius"),
                                          MakeRegion(run.values, run.frame.width, run.frame.height)};
                run.Check(methods::Dreamy(run.vexlor, run.Frame(), params), "Dreamy");
            },
            CheckRegion};
}

}  // namespace vexlor::options
