// gaussianblur: a Gaussian blur whose edges average only the picture.
#include <algorithm>
#include <cmath>
#include <string>

#include "interface/Methods.h"
#include "language/Frame.h"
#include "options/EffectList.h"
#include "options/Tables.h"

namespace vexlor::options {
namespace {

// Copies the frame into a padded buffer, blurs that into a second one and copies the middle back.
// The frame's own pixels are written only at the end, after the result has gone through Check.
void Apply(const Invocation& run) {
    const FrameView& frame = run.frame;
    const bool sigmaGiven = run.values.Given("sigma"), radiusGiven = run.values.Given("radius");
    const int32_t side = run.ShorterSide();
    const int32_t givenRadius = radiusGiven ? run.Pixels("radius") : 0;
    // Whichever of the two is missing follows from the other: radius 12 alone gives sigma 4, and
    // sigma 4 alone gives radius 12. A radius of 0 counts as 1 here, because MakeGaussianTables
    // refuses a sigma of 0.
    const double sigma = radiusGiven && !sigmaGiven ? std::max(givenRadius, 1) / 3.0
                                                    : run.values.Pixels("sigma", side, run.notes, false);
    const auto radius = radiusGiven ? givenRadius : static_cast<int32_t>(std::ceil(3 * sigma));

    // The method takes the picture inside a border of `radius` pixels, in whole blocks.
    const int64_t paddedWidth = frame::PaddedSide(frame.width, radius);
    const int64_t paddedHeight = frame::PaddedSide(frame.height, radius);
    // Checked in 64 bits, at 4 bytes a pixel, before anything is allocated.
    if (paddedWidth * paddedHeight * 4 > INT32_MAX)
        throw PictureError("a Gaussian blur of radius " + std::to_string(radius) + " pads this picture to " +
                           std::to_string(paddedWidth) + " x " + std::to_string(paddedHeight) +
                           " pixels, more than the library's buffers of 2 GiB hold");
    const GaussianTables tables = MakeGaussianTables(sigma, radius, frame.width, frame.height);
    // The border stays 0 and adds nothing to the sums; the divisors leave out the same taps, so
    // the edges do not darken.
    std::vector<uint32_t> padded(std::size_t(paddedWidth) * paddedHeight, 0);
    // With radius 2 and a padded width of 16, pixel (0, 0) lies at 2 * 16 + 2 = 34.
    auto at = [&](int32_t x, int32_t y) { return std::size_t(y + radius) * paddedWidth + x + radius; };
    for (int32_t y = 0; y < frame.height; ++y)
        std::copy_n(&frame.pixels[std::size_t(y) * frame.width], frame.width, &padded[at(0, y)]);

    std::vector<uint32_t> blurred(padded.size());
    FrameArguments arguments = run.Frame();
    arguments.pSrc = padded.data();
    arguments.pDst = blurred.data();
    // These are bare pointers into `tables`, which must live until the call returns.
    const GaussianBlurParams params{radius, tables.mask.data(), tables.columnDivisors.data(),
                                    tables.rowDivisors.data()};
    run.Check(methods::GaussianBlur(run.vexlor, arguments, params), "GaussianBlur");
    for (int32_t y = 0; y < frame.height; ++y)
        std::copy_n(&blurred[at(0, y)], frame.width, &run.frame.pixels[std::size_t(y) * frame.width]);
}

}  // namespace

Effect commands::gaussianblur() {
    return {"gaussianblur",
            "a Gaussian blur; the edges average only the picture",
            {Size("sigma", "0.012", 0.1, 333, 1,
                  "standard deviation (given --radius alone: the radius / 3)"),
             Size("radius", nullptr, 0, kMaxGaussianRadius, 1, "mask radius (default 3 x sigma, rounded up)")},
            "--sigma 0.01",
            Apply};
}

}  // namespace vexlor::options
