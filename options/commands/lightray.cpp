// lightray: rays of light from a centre point.
#include "interface/Methods.h"
#include "options/EffectList.h"
#include "options/Tables.h"

namespace vexlor::options {

// Describes the effect's options and the lambda that runs it. The lambda first builds a ray table
// from length and samples, then passes the table and the centre to the method along with the
// frame.
Effect commands::lightray() {
    return {"lightray",
            "rays of light streaming from a centre point, screened over the picture",
            {Position("center-x", "0.625", "centre column"),
             Position("center-y", "0.333", "centre row"),
             Number("length", "L", "0.4", 0, 1, "how far toward the centre each ray reaches"),
             Integer("samples", "32", 1, kRaySamples, "samples per ray")},
            "--center-x 0.5 --center-y 0.1 --length 0.6",
            [](const Invocation& run) {
                const auto samples = static_cast<int32_t>(run.values.Integer("samples"));
                // The table is built for the same sample count that goes into the parameters, so
                // the two must change together. It is a named local because the parameters hold
                // only pointers into it, and it has to live until the method returns.
                const std::vector<int32_t> table = MakeRayTable(run.values.Number("length"), samples);
                const LightRayParams params{samples,
                                            static_cast<float>(run.values.Fraction("center-x", run.frame.width)),
                                            static_cast<float>(run.values.Fraction("center-y", run.frame.height)),
                                            table.data(), table.data()};
                run.Check(methods::LightRay(run.vexlor, run.Frame(), params), "LightRay");
            }};
}

}  // namespace vexlor::options
