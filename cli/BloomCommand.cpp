// vexlor bloom: bright parts of the picture glow along light streaks.
#include <cmath>
#include <vector>

#include "cli/Command.h"

namespace vexlor::cli {
namespace {

struct Streaks {
    std::vector<int32_t> taps;  // x, y offsets in pixels, streak after streak
    std::vector<float> weights;
};

// `count` streaks evenly spread around the pixel, the first at `angle` degrees (counter-clockwise
// from the right), each with `taps` taps spread over `length` pixels. The weights fall off
// linearly along a streak and are shared out over the streaks, so that the glow's strength does
// not grow with their number.
Streaks MakeStreaks(int count, int taps, double length, double angle, double strength) {
    constexpr double kPi = 3.14159265358979323846;
    Streaks streaks;
    for (int s = 0; s < count; ++s) {
        const double direction = (angle + 360.0 * s / count) * kPi / 180.0;
        for (int k = 0; k < taps; ++k) {
            const double distance = length * (k + 1) / taps;
            streaks.taps.push_back(static_cast<int32_t>(std::lround(std::cos(direction) * distance)));
            streaks.taps.push_back(static_cast<int32_t>(std::lround(-std::sin(direction) * distance)));
        }
    }
    for (int k = 0; k < taps; ++k)
        streaks.weights.push_back(static_cast<float>(strength * 2.0 * (taps - k) / (taps + 1) / count));
    return streaks;
}

void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const int count = arguments.Integer("streaks");
    if (count < 1 || count > 64) throw UsageError("--streaks must lie in 1..64");
    const int taps = arguments.Integer("taps");
    if (taps < 1 || taps > 255) throw UsageError("--taps must lie in 1..255");
    const double length = arguments.Number("length");
    if (length < 0 || length > 10000) throw UsageError("--length must lie in 0..10000");
    const double strength = arguments.Number("strength");
    if (strength < 0 || strength > 100) throw UsageError("--strength must lie in 0..100");
    const Streaks streaks = MakeStreaks(count, taps, length, arguments.Number("angle"), strength);
    // Offsets are in pixels of this picture: the reference width is its own.
    Check(vexlor.Bloom(frame.width, frame.height, frame.pixels.data(), frame.pixels.data(),
                       static_cast<uint32_t>(frame.width), 0, streaks.taps.data(), streaks.weights.data(),
                       static_cast<uint8_t>(taps), static_cast<uint16_t>(count), nullptr, nullptr, 1),
          "Bloom");
}

// No --yuv: bloom has no YUV path, it treats the bytes of any frame alike.
VEXLOR_COMMAND({"bloom",
                "bright parts of the picture glow along light streaks",
                {{"streaks", "N", "4", "number of streaks, 1..64"},
                 {"taps", "N", "16", "taps per streak, 1..255"},
                 {"length", "PIXELS", "40", "length of a streak in pixels"},
                 {"angle", "DEGREES", "45", "direction of the first streak; the others are evenly spread"},
                 {"strength", "S", "1", "weight of the streaks, 0..100"}},
                false,
                Apply});

}  // namespace
}  // namespace vexlor::cli
