// vexlor gaussianblur: a Gaussian blur whose edges average only the picture.
#include <algorithm>
#include <cmath>
#include <vector>

#include "cli/Command.h"
#include "frame/Frame.h"

namespace vexlor::cli {
namespace {

// Weights of the centre tap; with the radius capped, 255 times the sum of all weights stays
// within the 32-bit sums of the kernels.
constexpr double kPeakWeight = 4096;
constexpr int kMaxRadius = 1000;

std::vector<int32_t> Mask(double sigma, int radius) {
    std::vector<int32_t> mask;
    for (int k = -radius; k <= radius; ++k)
        mask.push_back(static_cast<int32_t>(std::lround(kPeakWeight * std::exp(-k * k / (2 * sigma * sigma)))));
    return mask;
}

// The divisor of each of `side` positions: the weights of the taps that fall on the picture, so
// that the zero border does not darken the edges.
std::vector<int32_t> Divisors(const std::vector<int32_t>& mask, int side) {
    const int radius = static_cast<int>(mask.size() / 2);
    std::vector<int32_t> divisors(side, 0);
    for (int position = 0; position < side; ++position)
        for (int k = 0; k < int(mask.size()); ++k)
            if (const int at = position - radius + k; at >= 0 && at < side) divisors[position] += mask[k];
    return divisors;
}

void Apply(IVexlor& vexlor, Image& frame, const Arguments& arguments) {
    const bool hasSigma = arguments.Flag("sigma"), hasRadius = arguments.Flag("radius");
    const int givenRadius = hasRadius ? arguments.Integer("radius") : 0;
    if (givenRadius < 0 || givenRadius > kMaxRadius) throw UsageError("--radius must lie in 0..1000");
    const double sigma = hasSigma ? arguments.Number("sigma") : hasRadius ? std::max(givenRadius, 1) / 3.0 : 2.0;
    if (!(sigma > 0)) throw UsageError("--sigma must be above 0");
    const int radius = hasRadius ? givenRadius : static_cast<int>(std::ceil(3 * sigma));
    if (radius > kMaxRadius) throw UsageError("--sigma gives a radius above 1000; give --radius");

    const std::vector<int32_t> mask = Mask(sigma, radius);
    const std::vector<int32_t> columns = Divisors(mask, frame.width), rows = Divisors(mask, frame.height);
    const auto paddedWidth = static_cast<int>(frame::PaddedSide(frame.width, radius));
    const auto paddedHeight = static_cast<int>(frame::PaddedSide(frame.height, radius));
    std::vector<uint32_t> padded(std::size_t(paddedWidth) * paddedHeight, 0);
    auto at = [&](int x, int y) { return std::size_t(y + radius) * paddedWidth + x + radius; };
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) padded[at(x, y)] = frame.pixels[std::size_t(y) * frame.width + x];

    std::vector<uint32_t> blurred(padded.size());
    Check(vexlor.GaussianBlur(padded.data(), blurred.data(), frame.height, frame.width, radius, mask.data(),
                              columns.data(), rows.data(), nullptr, nullptr, 1),
          "GaussianBlur");
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) frame.pixels[std::size_t(y) * frame.width + x] = blurred[at(x, y)];
}

VEXLOR_COMMAND({"gaussianblur",
                "a Gaussian blur; the edges average only the picture",
                {{"sigma", "S", nullptr, "standard deviation in pixels (default 2, or radius / 3)"},
                 {"radius", "R", nullptr, "mask radius in pixels, 0..1000 (default 3 x sigma, rounded up)"}},
                false,
                Apply});

}  // namespace
}  // namespace vexlor::cli
