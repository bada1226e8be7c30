// moonlight: a cool, streaked night look inside (or outside) a feathered box or ellipse.
#include "interface/Methods.h"
#include "options/EffectList.h"
#include "options/Tables.h"

namespace vexlor::options {

// Describes an effect with one size of its own plus the shared region options. The lambda turns
// the length into pixels and the region options into a region for this frame, then runs the
// method.
Effect commands::moonlight() {
    std::vector<Option> options = {Size("length", "0.044", 0, 1024, 1, "length of the diagonal streaks")};
    // The region options follow the effect's own, and each is moved out of the temporary list,
    // which lives until the loop ends.
    for (Option& option : RegionOptions("none")) options.push_back(std::move(option));
    return {"moonlight",
            "a blue night tint with diagonal streaks of light, inside a feathered region",
            std::move(options),
            "--length 0.08 --shape ellipse --feather 0.2",
            [](const Invocation& run) {
                const MoonLightParams params{run.Pixels("length"),
                                             MakeRegion(run.values, run.frame.width, run.frame.height)};
                run.Check(methods::MoonLight(run.vexlor, run.Frame(), params), "MoonLight");
            },
            CheckRegion};
}

}  // namespace vexlor::options
