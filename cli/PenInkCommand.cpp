// vexlor penink: the picture as an ink drawing washed with colour.
#include "cli/Command.h"

namespace vexlor::cli {
namespace {

void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const double black = arguments.Number("black-level");
    // The range is checked before the value is narrowed to float.
    if (black < 0 || black >= 2) throw UsageError("--black-level must lie in 0..2 (2 excluded)");
    // The frame's buffer is both source and destination, so the drawing replaces the picture in
    // place.
    Check(vexlor.PenInk(frame.width, frame.height, frame.pixels.data(), frame.pixels.data(),
                        static_cast<float>(black), arguments.Flag("yuv") ? 0 : 1, nullptr, nullptr, 1),
          "PenInk");
}

// At the default 0.25 the black tones end at 0.25 x 128 = 32; keeping L under 2 keeps that bound
// under 256.
VEXLOR_COMMAND({"penink",
                "an ink drawing washed with the picture's colours",
                {{"black-level", "L", "0.25", "wash tones up to L x 128 print black, 0..2"}},
                true,
                Apply});

}  // namespace
}  // namespace vexlor::cli
