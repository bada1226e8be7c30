// The host tables that some methods take, built from values in human terms. Each builder refuses,
// with a PictureError that says why, a table whose sizes or whose sums in the kernels' 32-bit
// arithmetic would overflow.
#pragma once

#include <cstdint>
#include <vector>

#include "effects/Params.h"
#include "options/Options.h"

namespace vexlor::options {

// Gaussian blur: 2 radius + 1 mask taps with the centre weighing 4096, and the divisor of every
// column and row (the weights of the taps that fall on the picture, so that the edges average only
// the picture). The kernels sum 255 x the weights in 32 bits: the radius stops at 1000.
inline constexpr int32_t kMaxGaussianRadius = 1000;
struct GaussianTables {
    std::vector<int32_t> mask, columnDivisors, rowDivisors;
};
GaussianTables MakeGaussianTables(double sigma, int32_t radius, int32_t width, int32_t height);

// Pencil sketch and pencil sketch 2 compare their edge threshold x 100 with a squared Prewitt
// gradient of bytes, which stays below 2 x 765^2: past 11705 nothing is an edge.
inline constexpr int64_t kMaxEdgeDegree = 11705;

// Light ray: 64 scale factors in 16.16, sample k at 1 - length k / (samples - 1) of the way from
// the centre to the pixel.
inline constexpr int32_t kRaySamples = 64;
std::vector<int32_t> MakeRayTable(double length, int32_t samples);

// Radial blur: the scale and offset tables of `samples` samples zooming toward (cx, cy) pixels.
struct ZoomTables {
    std::vector<int32_t> scaleX, scaleY, offsetY;
};
ZoomTables MakeZoomTables(double cx, double cy, int32_t samples, int32_t width, int32_t height);

// Bloom: `count` streaks evenly spread around the pixel, the first at `angle` degrees
// counter-clockwise from the right, each of `taps` taps over `length` pixels. The weights fall off
// along a streak and are shared over the streaks, so the glow does not grow with their number.
struct Streaks {
    std::vector<int32_t> taps;  // x, y offsets in pixels, streak after streak
    std::vector<float> weights;
};
Streaks MakeStreaks(int32_t count, int32_t taps, double length, double angle, double strength);

// Pencil sketch: one stroke value in 0..strength per anti-diagonal, then one per diagonal.
std::vector<uint8_t> MakeStrokeTable(int32_t width, int32_t height, uint32_t seed, int32_t strength);

// The region options of dreamy and moonlight, with the default shape, the check that the edges
// are in order (an OptionError), and the region they give on a picture.
std::vector<Option> RegionOptions(const char* shape);
void CheckRegion(const Values& values);
Region MakeRegion(const Values& values, int32_t width, int32_t height);

}  // namespace vexlor::options
