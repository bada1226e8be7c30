// vexlor kaleidoscope: mirrored wedges of the picture about its centre.
#include <numbers>

#include "cli/Command.h"
#include "cli/Position.h"

namespace vexlor::cli {
namespace {

// Turns the options into the units the library takes and runs the effect in place, with the frame
// as both source and destination.
void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const int segments = arguments.Integer("segments");
    // Each segment is a mirror pair, so 1 is the smallest pattern, with 2 wedges of 180 degrees.
    // The default 6 gives 12 wedges of 30 degrees.
    if (segments < 1) throw UsageError("--segments must be at least 1");
    // Degrees become radians: 90 gives about 1.5708. No range is checked here, so negative angles
    // and more than a full turn go through.
    const double angle = arguments.Number("angle") * std::numbers::pi / 180;
    const int sourceX = Position(arguments, "source-x", frame.width);
    const int sourceY = Position(arguments, "source-y", frame.height);
    const bool rgb = !arguments.Flag("yuv");
    Check(vexlor.Kaleidoscope(frame.width, frame.height, frame.pixels.data(), frame.pixels.data(),
                              static_cast<float>(angle), segments, sourceX, sourceY, rgb ? 1 : 0, nullptr, nullptr, 1),
          "Kaleidoscope");
}

VEXLOR_COMMAND({"kaleidoscope",
                "mirrored wedges about the centre, each showing the picture around a source point",
                {{"segments", "N", "6", "mirror pairs, 1 or more; the circle holds twice as many wedges"},
                 {"angle", "DEG", "0", "rotation of the pattern in degrees"},
                 {"source-x", "X", "0.5", "source column: a fraction of the width, or pixels like 320px"},
                 {"source-y", "Y", "0.5", "source row: a fraction of the height, or pixels like 180px"}},
                true,
                Apply});

}  // namespace
}  // namespace vexlor::cli
