// vexlor lightray: rays of light from a centre point.
#include <algorithm>
#include <cmath>
#include <vector>

#include "cli/Command.h"

namespace vexlor::cli {
namespace {

constexpr int kRaySamples = 64;

// Sample k of a ray lies at scale 1 - length * k / (samples - 1) of the way from the centre to
// the pixel: the first sample is the pixel itself, the last one `length` of the way to the centre.
std::vector<int32_t> RayTable(double length, int samples) {
    std::vector<int32_t> table(kRaySamples);
    for (int k = 0; k < kRaySamples; ++k) {
        const double scale = 1.0 - length * std::min(k, samples - 1) / std::max(1, samples - 1);
        table[k] = static_cast<int32_t>(std::lround(std::max(0.0, scale) * 65536.0));
    }
    return table;
}

void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const int samples = arguments.Integer("samples");
    if (samples < 1 || samples > kRaySamples) throw UsageError("--samples must lie in 1..64");
    const double length = arguments.Number("length");
    if (length < 0 || length > 1) throw UsageError("--length must lie in 0..1");
    const std::vector<int32_t> table = RayTable(length, samples);
    const bool rgb = !arguments.Flag("yuv");
    Check(vexlor.LightRay(frame.width, frame.height, frame.pixels.data(), frame.pixels.data(), samples,
                          static_cast<float>(arguments.Number("center-x")),
                          static_cast<float>(arguments.Number("center-y")), table.data(), table.data(), rgb ? 1 : 0,
                          nullptr, nullptr, 1),
          "LightRay");
}

VEXLOR_COMMAND({"lightray",
                "rays of light streaming from a centre point, screened over the picture",
                {{"center-x", "X", "0.625", "centre column as a fraction of the width"},
                 {"center-y", "Y", "0.333", "centre row as a fraction of the height"},
                 {"length", "L", "0.4", "how far toward the centre each ray reaches, 0..1"},
                 {"samples", "N", "32", "samples per ray, 1..64"}},
                true,
                Apply});

}  // namespace
}  // namespace vexlor::cli
