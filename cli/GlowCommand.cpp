// vexlor glow: a soft, brightened version of the picture.
#include "cli/Command.h"

namespace vexlor::cli {
namespace {

// Radius and strength are refused rather than clamped when out of range, and both ends of each
// range are accepted. The frame is then changed in place.
void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const int radius = arguments.Integer("radius");
    if (radius < 0 || radius > 127) throw UsageError("--radius must lie in 0..127");
    const double strength = arguments.Number("strength");
    if (strength < -1 || strength > 100) throw UsageError("--strength must lie in -1..100");
    // The flag is turned around for the library: --yuv passes 0, and its absence passes 1.
    Check(vexlor.Glow(frame.width, frame.height, frame.pixels.data(), frame.pixels.data(), radius,
                      static_cast<float>(strength), arguments.Flag("yuv") ? 0 : 1, nullptr, nullptr, 1),
          "Glow");
}

VEXLOR_COMMAND({"glow",
                "the picture box-blurred twice and brightened by a linear dodge",
                {{"radius", "R", "8", "box radius in pixels, 0..127"},
                 {"strength", "S", "0.5", "brightening: 0 keeps the blurred picture, 1 doubles it"}},
                true,
                Apply});

}  // namespace
}  // namespace vexlor::cli
