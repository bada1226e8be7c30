/*
 * Turns settings in human terms into the numeric tables that the effect kernels index, and region
 * options into pixel edges. The table builders check their arguments first and share no state, so
 * they can be called in any order. Limits that depend on finished entries, the sum of the mask and
 * the last row offset, are checked after the loops that fill them. Scale factors are 16.16 fixed
 * point, where 65536 stands for 1. For a region the order matters: RegionOptions declares the
 * options, CheckRegion compares the edges, and MakeRegion relies on that order when it rounds them
 * to pixels.
 */
#include "options/Tables.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace vexlor::options {
namespace {

constexpr double kPi = 3.14159265358979323846;
// With 2001 taps of at most 4096 each, the sum times 255 is 2090004480, just under INT32_MAX. A
// larger peak therefore needs a smaller kMaxGaussianRadius.
constexpr double kPeakWeight = 4096;

}  // namespace

// Sigma 1 and radius 1 give the mask 2484, 4096, 2484, since 4096 * exp(-0.5) is 2484.35. On a
// side of 3 pixels the divisors are 6580, 9064, 6580: the end pixels lose one outer tap each.
GaussianTables MakeGaussianTables(double sigma, int32_t radius, int32_t width, int32_t height) {
    // The comparison is negated so that a NaN sigma, which compares false with everything, is
    // refused too.
    if (!(sigma > 0) || !std::isfinite(sigma)) throw PictureError("the Gaussian mask needs a sigma above 0");
    if (radius < 0 || radius > kMaxGaussianRadius)
        throw PictureError("a Gaussian mask of radius " + std::to_string(radius) +
                           " is more than the 1000 whose weighted sums of bytes fit 32 bits");
    GaussianTables tables;
    // The sum is kept in 64 bits so that the check after the loop cannot itself overflow.
    int64_t total = 0;
    for (int32_t k = -radius; k <= radius; ++k) {
        const double weight = kPeakWeight * std::exp(-double(k) * k / (2 * sigma * sigma));
        tables.mask.push_back(static_cast<int32_t>(std::lround(weight)));
        total += tables.mask.back();
    }
    if (total * 255 > INT32_MAX) throw PictureError("the Gaussian mask's weights sum past 32 bits");
    // The divisor of a position: the weights of the taps that land on the picture.
    auto divisors = [&](int32_t side) {
        std::vector<int32_t> sums(side, 0);
        // Tap k lies at position - radius + k. The centre tap is on the picture at every position,
        // so no divisor falls below 4096 and dividing by one is defined.
        for (int32_t position = 0; position < side; ++position)
            for (int32_t k = 0; k <= 2 * radius; ++k)
                if (const int32_t at = position - radius + k; at >= 0 && at < side) sums[position] += tables.mask[k];
        return sums;
    };
    tables.columnDivisors = divisors(width);
    tables.rowDivisors = divisors(height);
    return tables;
}

std::vector<int32_t> MakeRayTable(double length, int32_t samples) {
    if (!(length >= 0 && length <= 1)) throw PictureError("a ray reaches 0..1 of the way to the centre");
    if (samples < 1 || samples > kRaySamples) throw PictureError("a ray takes 1..64 samples");
    std::vector<int32_t> table(kRaySamples);
    for (int32_t k = 0; k < kRaySamples; ++k) {
        // Entries from samples - 1 on repeat the last factor, which fills the table whatever the
        // sample count. Length 0.5 with 3 samples gives 65536, 49152, 32768, and then 32768 to the
        // end. With a single sample the max turns 0 / 0 into 0 / 1, so every entry is 65536.
        const double scale = 1.0 - length * std::min(k, samples - 1) / std::max(1, samples - 1);
        table[k] = static_cast<int32_t>(std::lround(std::max(0.0, scale) * 65536.0));
    }
    return table;
}

// Sample k of the kernel reads column (SX_k * (col + k)) >> 16 and row (SY_k * (row + OY_k)) >> 16.
// A zoom by s about the centre (cx, cy) reads column s * col + (1 - s) * cx, so the X table forces
// s_k * k = (1 - s_k) * cx, that is s_k = cx / (cx + k): the column offset k fixes the zoom of each
// sample. The rows take the same s_k with OY_k = k * cy / cx rounded, which puts every sample
// within half a row of the exact zoom.
ZoomTables MakeZoomTables(double cx, double cy, int32_t samples, int32_t width, int32_t height) {
    if (samples < 1) throw PictureError("a radial blur takes at least 1 sample");
    // The kernel's 16.16 products must stay within 32 bits.
    if (int64_t{width} + samples > 32768)
        throw PictureError("a radial blur of " + std::to_string(samples) + " samples on a picture " +
                           std::to_string(width) + " px wide passes the 32768 columns its 16.16 positions reach; "
                           "lower --strength");
    ZoomTables tables;
    for (int32_t k = 0; k < samples; ++k) {
        // Sample 0 reads the pixel itself, at scale 1 and offset 0. With the centre at (100, 50),
        // sample 100 has scale 0.5, stored as 32768, and row offset 50, so row 0 reads row 25,
        // halfway to the centre.
        const double scale = k == 0 ? 1.0 : cx / (cx + k);
        tables.scaleX.push_back(static_cast<int32_t>(std::lround(scale * 65536.0)));
        tables.scaleY.push_back(tables.scaleX.back());
        tables.offsetY.push_back(k == 0 ? 0 : static_cast<int32_t>(std::lround(k * cy / cx)));
    }
    // The row offsets exist only now, so this limit cannot be checked before the loop. For a
    // centre with positive coordinates the last offset is the largest, because k * cy / cx grows
    // with k.
    if (int64_t{height} + tables.offsetY.back() > 32768)
        throw PictureError("a radial blur on a picture " + std::to_string(height) +
                           " px high passes the 32768 rows its 16.16 positions reach; lower --strength");
    return tables;
}

Streaks MakeStreaks(int32_t count, int32_t taps, double length, double angle, double strength) {
    // The kernel counts taps in 16 bits and each streak's taps in 8.
    if (count < 1 || taps < 1 || taps > 255 || int64_t{count} * taps > 65535)
        throw PictureError("bloom takes 1..255 taps per streak and at most 65535 taps in all");
    // This bounds the offsets rounded below, and the negated form refuses NaN as well.
    if (!(std::fabs(length) <= 32767)) throw PictureError("a streak reaches at most 32767 px");
    // 84, the brightest bright pass, times the weights stays well inside the 32-bit sums.
    if (!(strength >= 0 && strength <= 100)) throw PictureError("bloom's strength lies in 0..100");
    Streaks streaks;
    for (int32_t s = 0; s < count; ++s) {
        const double direction = (angle + 360.0 * s / count) * kPi / 180.0;
        for (int32_t k = 0; k < taps; ++k) {
            // Counting from k + 1 keeps the first tap off the pixel itself and puts the last one
            // at the full length: length 10 with 2 taps gives distances 5 and 10.
            const double distance = length * (k + 1) / taps;
            streaks.taps.push_back(static_cast<int32_t>(std::lround(std::cos(direction) * distance)));
            // Rows grow downward, so the sine is negated to make the angle run counter-clockwise
            // on screen.
            streaks.taps.push_back(static_cast<int32_t>(std::lround(-std::sin(direction) * distance)));
        }
    }
    // One set of weights serves every streak, so there are `taps` weights but 2 * count * taps
    // offsets. Strength 1 with 4 streaks of 2 taps gives 1/3 and 1/6, and all the streaks together
    // sum to strength * taps, here 2.
    for (int32_t k = 0; k < taps; ++k)
        streaks.weights.push_back(static_cast<float>(strength * 2.0 * (taps - k) / (taps + 1) / count));
    return streaks;
}

std::vector<uint8_t> MakeStrokeTable(int32_t width, int32_t height, uint32_t seed, int32_t strength) {
    if (strength < 0 || strength > 255) throw PictureError("a stroke lightens by 0..255");
    // A picture has width + height - 1 diagonals in each direction, hence two runs of that length:
    // 4 x 3 pixels take 6 + 6 = 12 bytes.
    std::vector<uint8_t> table(std::size_t(2) * (std::size_t(width) + std::size_t(height)) - 2);
    std::mt19937 random(seed);
    // The distribution draws int because the standard does not allow it a byte type; strength is
    // at most 255, so the cast below loses nothing. One seed repeats its strokes with the same
    // standard library, but another library may map the generator's numbers differently.
    std::uniform_int_distribution<int> value(0, strength);
    for (uint8_t& entry : table) entry = static_cast<uint8_t>(value(random));
    return table;
}

std::vector<Option> RegionOptions(const char* shape) {
    return {Number("left", "X", "0.2", 0, 1, "left edge of the region, a fraction of the width"),
            Number("right", "X", "0.8", 0, 1, "right edge of the region, a fraction of the width"),
            Number("top", "Y", "0.2", 0, 1, "top edge of the region, a fraction of the height"),
            Number("bottom", "Y", "0.8", 0, 1, "bottom edge of the region, a fraction of the height"),
            Choice("shape", shape, {"box", "ellipse", "none"},
                   "the region's shape: a box, the ellipse in it, or none (the effect everywhere)"),
            Number("feather", "F", "0.5", 0, 1, "width of the soft edge, 0..1 of the way to the middle"),
            Flag("inverse", "show the effect outside the region instead")};
}

void CheckRegion(const Values& values) {
    // Equal edges are refused too, as they would leave a region without width.
    if (!(values.Number("left") < values.Number("right")))
        throw OptionError("--left " + values.Text("left") + " must lie left of --right " + values.Text("right"));
    if (!(values.Number("top") < values.Number("bottom")))
        throw OptionError("--top " + values.Text("top") + " must lie above --bottom " + values.Text("bottom"));
}

Region MakeRegion(const Values& values, int32_t width, int32_t height) {
    auto edge = [&](const char* name, int32_t side) {
        return static_cast<int32_t>(std::lround(values.Number(name) * side));
    };
    const std::string& shape = values.Text("shape");
    // Mind the order: top, bottom, right, left. The four edges share a type, so a swap would
    // compile unnoticed. On a picture 1920 wide the defaults 0.2 and 0.8 become columns 384 and
    // 1536. Any shape but box and ellipse, which leaves "none", becomes 2.
    return Region{edge("top", height),
                  edge("bottom", height),
                  edge("right", width),
                  edge("left", width),
                  shape == "box" ? 0 : shape == "ellipse" ? 1 : 2,
                  static_cast<float>(values.Number("feather")),
                  uint8_t{values.Flag("inverse")}};
}

}  // namespace vexlor::options
