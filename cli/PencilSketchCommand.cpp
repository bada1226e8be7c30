// vexlor pencilsketch: the picture drawn in pencil, with crossed diagonal strokes.
#include <cstdint>
#include <random>
#include <vector>

#include "cli/Command.h"

namespace vexlor::cli {
namespace {

// One stroke value per anti-diagonal, then one per diagonal, each drawn from 0..strength.
std::vector<uint8_t> StrokeTable(const Image& frame, unsigned seed, int strength) {
    // A picture of w x h has w + h - 1 diagonals in each direction, hence 2(w + h) - 2 entries:
    // 640 x 360 needs 1998, 999 per direction. Width and height must not both be zero, or the size
    // would wrap around.
    std::vector<uint8_t> table(std::size_t(2) * (frame.width + frame.height) - 2);
    std::mt19937 random(seed);
    // Both ends are included, so strength 0 fills the table with zeros. It draws ints because the
    // standard does not allow uint8_t as the distribution's type.
    std::uniform_int_distribution<int> value(0, strength);
    for (uint8_t& entry : table) entry = static_cast<uint8_t>(value(random));
    return table;
}

void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const int radius = arguments.Integer("radius");
    if (radius < 0) throw UsageError("--radius must be 0 or more");
    // StrokeTable relies on this check: a negative upper bound is invalid for the distribution,
    // and a value above 255 would not fit a table byte.
    const int strength = arguments.Integer("strokes");
    if (strength < 0 || strength > 255) throw UsageError("--strokes must lie in 0..255");
    const int intensity = arguments.Integer("edge-intensity");
    if (intensity < 0 || intensity > 255) throw UsageError("--edge-intensity must lie in 0..255");
    // The same seed, picture size and strength repeat the same strokes with the same standard
    // library. A negative seed wraps to a large unsigned one, which is well defined.
    const std::vector<uint8_t> strokes =
        StrokeTable(frame, static_cast<unsigned>(arguments.Integer("seed")), strength);
    // Source and destination are the same buffer. The gray flag is passed inverted: 0 when it is
    // given, 1 for colour.
    Check(vexlor.PencilSketch(frame.width, frame.height, frame.pixels.data(), frame.pixels.data(), radius,
                              arguments.Integer("edge-degree"), intensity, arguments.Flag("gray") ? 0 : 1, 0, 0, 0, 0,
                              strokes.data(), nullptr, nullptr, 0),
          "PencilSketch");
}

// At the default edge degree of 60, a squared gradient must exceed 6000, a gradient length of
// about 77.
VEXLOR_COMMAND({"pencilsketch",
                "a pencil drawing of the picture, in its colours or in gray, with diagonal strokes",
                {{"radius", "N", "8", "blur radius of the inverted lightness"},
                 {"edge-degree", "N", "60", "edge threshold: a squared gradient above N x 100 is an edge"},
                 {"edge-intensity", "N", "64", "how much an edge darkens, 0..255"},
                 {"strokes", "N", "12", "stroke strength: each diagonal lightens by up to N, 0..255"},
                 {"seed", "N", "1", "seed of the stroke pattern"},
                 {"gray", nullptr, nullptr, "draw in gray instead of colour"}},
                false,
                Apply});

}  // namespace
}  // namespace vexlor::cli
