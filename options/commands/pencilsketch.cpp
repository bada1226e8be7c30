// pencilsketch: the picture drawn in pencil, with crossed diagonal strokes.
#include "interface/Methods.h"
#include "options/EffectList.h"
#include "options/Tables.h"

namespace vexlor::options {

// Describes the effect's options and the lambda that runs it. The lambda makes a stroke table for
// the frame from the seed and the stroke strength, then gives it to the method together with the
// blur radius, the edge settings and the colour choice.
Effect commands::pencilsketch() {
    return {"pencilsketch",
            "a pencil drawing of the picture, in its colours or in gray, with diagonal strokes",
            {Size("radius", "0.022", 0, kMaxSide, 0.5, "blur radius of the inverted lightness"),
             Integer("edge-degree", "60", 0, kMaxEdgeDegree, "edge threshold: a squared gradient above N x 100 is an edge"),
             Integer("edge-intensity", "64", 0, 255, "how much an edge darkens"),
             Integer("strokes", "12", 0, 255, "stroke strength: each diagonal lightens by up to N"),
             Integer("seed", "1", 0, UINT32_MAX, "seed of the stroke pattern"),
             Flag("gray", "draw in gray instead of colour")},
            "--gray --strokes 24",
            [](const Invocation& run) {
                // The table depends on the frame's width and height, so it is made anew for each
                // run. The seed option stops at UINT32_MAX, so the cast to uint32_t loses nothing.
                // The vector must outlive the method call, since the parameters take only its data
                // pointer.
                const std::vector<uint8_t> strokes =
                    MakeStrokeTable(run.frame.width, run.frame.height, static_cast<uint32_t>(run.values.Integer("seed")),
                                    static_cast<int32_t>(run.values.Integer("strokes")));
                // The fourth value is the flag turned round: with --gray it is 0, without it 1.
                const PencilSketchParams params{run.Pixels("radius"),
                                                static_cast<int32_t>(run.values.Integer("edge-degree")),
                                                static_cast<int32_t>(run.values.Integer("edge-intensity")),
                                                uint8_t{run.values.Flag("gray") ? uint8_t{0} : uint8_t{1}},
                                                strokes.data()};
                run.Check(methods::PencilSketch(run.vexlor, run.Frame(), params), "PencilSketch");
            }};
}

}  // namespace vexlor::options
