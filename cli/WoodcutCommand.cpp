// vexlor woodcut: a two-tone print, white paper and black strokes.
#include "cli/Command.h"

namespace vexlor::cli {
namespace {

void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const float radius = static_cast<float>(arguments.Number("radius"));
    uint32_t* pixels = frame.pixels.data();
    // Source and destination are the same buffer, so the print overwrites the frame. Both methods
    // take the same arguments; --yuv picks which one reads the pixels, and Check gets the one name
    // "Woodcut" for either.
    Check(arguments.Flag("yuv") ? vexlor.Woodcut_YUV(frame.width, frame.height, pixels, pixels, radius, nullptr, nullptr, 1)
                                : vexlor.Woodcut_RGB(frame.width, frame.height, pixels, pixels, radius, nullptr, nullptr, 1),
          "Woodcut");
}

VEXLOR_COMMAND({"woodcut",
                "a two-tone print: black where a pixel is darker than its surroundings, white elsewhere",
                {{"radius", "R", "12", "radius of the surroundings in pixels (at least 1); strokes are a fifth"}},
                true,
                Apply});

}  // namespace
}  // namespace vexlor::cli
