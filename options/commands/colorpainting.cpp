// colorpainting: shaded lines laid over softened colours.
#include "interface/Methods.h"
#include "options/EffectList.h"

namespace vexlor::options {

// The lines come from the difference between the blurs of radius1 and radius2, so the two must
// differ for lines to show. The defaults are about 3 and 18 pixels on a shorter side of 1080.
Effect commands::colorpainting() {
    return {"colorpainting",
            "shaded lines from the difference of two blurs of the luma, overlaid on softened colours",
            {Size("radius1", "0.0028", 0, kMaxSide, 0.5, "radius of the first blur of the luma"),
             Size("radius2", "0.0167", 0, kMaxSide, 0.5, "radius of the second blur, which the first is compared with"),
             Size("radius3", "0.0028", 0, kMaxSide, 0.5, "radius of the blur between the two contrast stages"),
             Size("color-radius", "0.0111", 0, kMaxSide, 0.5, "radius of the blur of the colours"),
             Integer("contrast1", "80", -100, 100, "contrast of the lines (0: none, 100: a threshold)"),
             Integer("contrast2", "40", -100, 100, "contrast of the softened gray layer (0: none)"),
             Integer("level", "0", 0, 255, "black level the colours are lifted to")},
            "--radius2 0.03 --contrast1 60",
            [](const Invocation& run) {
                // The options read through this are limited to -100..100 or 0..255, so the cast to
                // 32 bits loses nothing.
                auto whole = [&](const char* name) { return static_cast<int32_t>(run.values.Integer(name)); };
                // The four radii come first, then the three whole numbers. Within each group the
                // values share a type, so only their order tells them apart.
                const ColorPaintingParams params{run.Pixels("radius1"),  run.Pixels("radius2"), run.Pixels("radius3"),
                                                 run.Pixels("color-radius"), whole("contrast1"),  whole("contrast2"),
                                                 whole("level")};
                run.Check(methods::ColorPainting(run.vexlor, run.Frame(), params), "ColorPainting");
            }};
}

}  // namespace vexlor::options
