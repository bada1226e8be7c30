// vexlor abstract: a flat, poster-like picture with a faint relief.
#include "cli/Command.h"

namespace vexlor::cli {
namespace {

// The options are read and checked before the effect runs, so a bad value throws while the frame
// is still untouched.
void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const int radius = arguments.Integer("radius");
    if (radius < 0) throw UsageError("--radius must be 0 or more");
    const int quantization = arguments.Integer("quantization");
    if (quantization < 1 || quantization > 255) throw UsageError("--quantization must lie in 1..255");
    const float relief = static_cast<float>(arguments.Number("relief"));
    const bool rgb = !arguments.Flag("yuv");
    // The frame is both source and destination, so the result replaces the picture in place.
    Check(vexlor.Abstractionism(frame.width, frame.height, frame.pixels.data(), frame.pixels.data(), relief, radius,
                                quantization, rgb ? 1 : 0, nullptr, nullptr, 1),
          "Abstractionism");
}

// The `true` gives the command its --yuv flag, which is why Apply can ask for it although the
// option list does not name it.
VEXLOR_COMMAND({"abstract",
                "a blurred picture with its colours in few steps and a faint embossed relief",
                {{"radius", "N", "4", "box blur radius in pixels"},
                 {"quantization", "N", "32", "colour step: each channel is rounded down to a multiple of N, 1..255"},
                 {"relief", "S", "1.5", "strength of the relief; 0 for none, negative to invert it"}},
                true,
                Apply});

}  // namespace
}  // namespace vexlor::cli
