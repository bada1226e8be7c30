// vexlor radialblur: a zoom blur toward a centre point.
#include <cmath>
#include <vector>

#include "cli/Command.h"

namespace vexlor::cli {
namespace {

struct ZoomTables {
    std::vector<int32_t> scaleX, scaleY, offsetY;
};

// Sample k of the kernel reads column (SX_k * (col + k)) >> 16 and row (SY_k * (row + OY_k)) >> 16.
// A zoom by s about the centre (cx, cy) reads column s * col + (1 - s) * cx, so the X table forces
// s_k * k = (1 - s_k) * cx, that is s_k = cx / (cx + k): the column offset k fixes the zoom of each
// sample. The rows take the same s_k with OY_k = k * cy / cx rounded, which puts every sample
// within half a row of the exact zoom. The last of n samples then reaches (n - 1) / (cx + n - 1)
// of the way to the centre, so the strength f sets n - 1 = f * cx / (1 - f).
ZoomTables Zoom(double cx, double cy, int samples) {
    ZoomTables tables;
    for (int k = 0; k < samples; ++k) {
        const double scale = k == 0 ? 1.0 : cx / (cx + k);
        tables.scaleX.push_back(static_cast<int32_t>(std::lround(scale * 65536.0)));
        tables.scaleY.push_back(tables.scaleX.back());
        tables.offsetY.push_back(k == 0 ? 0 : static_cast<int32_t>(std::lround(k * cy / cx)));
    }
    return tables;
}

void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const double fx = arguments.Number("center-x"), fy = arguments.Number("center-y");
    if (fx < 0 || fx > 1 || fy < 0 || fy > 1) throw UsageError("--center-x and --center-y must lie in 0..1");
    const double strength = arguments.Number("strength");
    if (strength < 0 || strength > 0.5) throw UsageError("--strength must lie in 0..0.5");
    const double cx = fx * frame.width, cy = fy * frame.height;
    const int samples = 1 + static_cast<int>(std::lround(strength * cx / (1 - strength)));
    const ZoomTables tables = Zoom(cx, cy, samples);
    // The kernel's 16.16 products must stay within 32 bits.
    if (frame.width + samples > 32768 || frame.height + tables.offsetY.back() > 32768)
        throw std::runtime_error("the picture is too wide for this strength");
    Check(vexlor.RadialBlur(frame.pixels.data(), frame.pixels.data(), frame.height, frame.width, samples,
                            tables.scaleX.data(), tables.scaleY.data(), tables.offsetY.data(), samples, nullptr,
                            nullptr, 1),
          "RadialBlur");
}

VEXLOR_COMMAND({"radialblur",
                "a zoom blur toward a centre point",
                {{"center-x", "X", "0.5", "centre column as a fraction of the width"},
                 {"center-y", "Y", "0.5", "centre row as a fraction of the height"},
                 {"strength", "F", "0.1", "how far toward the centre the blur reaches, 0..0.5"}},
                false,
                Apply});

}  // namespace
}  // namespace vexlor::cli
