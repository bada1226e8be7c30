// kaleidoscope: mirrored wedges of the picture about its centre.
#include <numbers>

#include "interface/Methods.h"
#include "options/EffectList.h"

namespace vexlor::options {

// Describes the effect as data: its options, an example and the lambda that runs it. The lambda
// converts the parsed values to the units the method takes, runs the method on the frame and
// passes its result to run.Check.
Effect commands::kaleidoscope() {
    return {"kaleidoscope",
            "mirrored wedges about the centre, each showing the picture around a source point",
            {Integer("segments", "6", 1, 100, "mirror pairs; the circle holds twice as many wedges"),
             Number("angle", "DEGREES", "0", -360, 360, "rotation of the pattern"),
             Position("source-x", "0.5", "source column"),
             Position("source-y", "0.5", "source row")},
            "--segments 4 --angle 30",
            [](const Invocation& run) {
                // The angle is given in degrees and handed over in radians: 30 becomes about
                // 0.524. The initialisers go by position, so angle comes before segments here
                // although the options list them the other way round.
                const KaleidoscopeParams params{
                    static_cast<float>(run.values.Number("angle") * std::numbers::pi / 180),
                    static_cast<int32_t>(run.values.Integer("segments")),
                    run.values.Place("source-x", run.frame.width), run.values.Place("source-y", run.frame.height)};
                run.Check(methods::Kaleidoscope(run.vexlor, run.Frame(), params), "Kaleidoscope");
            }};
}

}  // namespace vexlor::options
