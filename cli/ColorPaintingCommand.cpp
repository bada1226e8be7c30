// vexlor colorpainting: shaded lines laid over softened colours.
#include <string>

#include "cli/RadiusCommand.h"

namespace vexlor::cli {
namespace {

// Both ends are allowed. With the limits -100 and 100, 100 passes, while 101 throws "--contrast1
// must lie in -100..100".
int InRange(const Arguments& arguments, const char* name, int low, int high) {
    const int value = arguments.Integer(name);
    if (value < low || value > high)
        throw UsageError("--" + std::string(name) + " must lie in " + std::to_string(low) + ".." + std::to_string(high));
    return value;
}

// Every option is read before the effect is called, so a usage error leaves the frame as it was.
void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const int radius1 = Radius(arguments, "radius1"), radius2 = Radius(arguments, "radius2");
    const int radius3 = Radius(arguments, "radius3"), colorRadius = Radius(arguments, "color-radius");
    const int contrast1 = InRange(arguments, "contrast1", -100, 100);
    const int contrast2 = InRange(arguments, "contrast2", -100, 100);
    const int level = InRange(arguments, "level", 0, 255);
    const bool rgb = !arguments.Flag("yuv");
    // Seven integers go in by position, radii first, then contrasts, then the level; the compiler
    // would not notice two of them exchanged. The picture is read from and written to the same
    // buffer.
    Check(vexlor.ColorPainting(frame.width, frame.height, frame.pixels.data(), frame.pixels.data(), radius1, radius2,
                               radius3, colorRadius, contrast1, contrast2, level, rgb ? 1 : 0, nullptr, nullptr, 1),
          "ColorPainting");
}

// The defaults are text and go through the same parsing and range checks as typed values, so a new
// default must lie within the limits in Apply.
VEXLOR_COMMAND({"colorpainting",
                "shaded lines from the difference of two blurs of the luma, overlaid on softened colours",
                {{"radius1", "N", "1", "radius of the first blur of the luma, 0 or more"},
                 {"radius2", "N", "6", "radius of the second blur, which the first is compared with, 0 or more"},
                 {"radius3", "N", "1", "radius of the blur between the two contrast stages, 0 or more"},
                 {"color-radius", "N", "4", "radius of the blur of the colours, 0 or more"},
                 {"contrast1", "C", "80", "contrast of the lines, -100..100 (0: none, 100: a threshold)"},
                 {"contrast2", "C", "40", "contrast of the softened gray layer, -100..100 (0: none)"},
                 {"level", "L", "0", "black level the colours are lifted to, 0..255"}},
                true,
                Apply});

}  // namespace
}  // namespace vexlor::cli
