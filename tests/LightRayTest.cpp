// The light-ray effect: the screen of each pixel with the mean of its samples, where samples past
// the frame land, and a frame without samples.
#include <gtest/gtest.h>

#include <vector>

#include "EffectCalls.h"
#include "kernels/ColorConversion.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using testing::Rgb;

std::vector<int32_t> Table(int32_t value) { return std::vector<int32_t>(64, value); }

// The ray tables and the rest of one call; the defaults are the identity scale and one sample.
struct Rays {
    int degree = 1;
    float centerX = 0.5f, centerY = 0.5f;
    std::vector<int32_t> tableX = Table(65536), tableY = Table(65536);

    testing::BoundCall Bound() const {
        return testing::Bind(methods::LightRay, LightRayParams{degree, centerX, centerY, tableX.data(), tableY.data()});
    }
};

// The host result of `frame` in the given format (bRGB 1: RGB).
Pixels Rayed(IVexlor& vexlor, int width, int height, const Pixels& frame, const Rays& rays = {}, uint8_t bRGB = 1) {
    return testing::HostResult(vexlor, rays.Bound(), width, height, frame, {.bRGB = bRGB});
}

class LightRay : public testing::EffectTest {};

TEST_F(LightRay, AtScaleOneWithOneSampleEachPixelIsScreenedWithItself) {
    const Pixels frame = {Gray(255), Gray(128), Gray(0), Rgb(10, 200, 128) | 0xFF000000};
    const Pixels expected = {Gray(255), Gray(192), Gray(1), Rgb(255 - (245 * 245 >> 8), 255 - (55 * 55 >> 8), 192)};
    EXPECT_EQ(Rayed(vexlor(), 2, 2, frame), expected);
}

TEST_F(LightRay, WithZeroScalesEverySampleIsTheCentrePixel) {
    // fCenterX 0.5 of 101 columns is column 50.
    const Pixels frame = testing::MakeFrame(101, 3, [](int x, int y) { return x == 50 && y == 1 ? Gray(200) : Gray(40); });
    const uint32_t screened = 255 - ((255 - 40) * (255 - 200) >> 8);
    const Pixels got = Rayed(vexlor(), 101, 3, frame, {1, 0.5f, 0.5f, Table(0), Table(0)});
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], i == 151 ? Gray(255 - (55 * 55 >> 8)) : Gray(screened)) << i;
}

TEST_F(LightRay, TheMeanOfTheSamplesIsTruncated) {
    // Two samples, the pixel itself (scale 1) and the centre (scale 0): (100 + 101) / 2 = 100.
    const Pixels frame = {Gray(0), Gray(0), Gray(0), Gray(0), Gray(101), Gray(0), Gray(0), Gray(0), Gray(100)};
    Rays rays{.degree = 2};
    rays.tableX[1] = rays.tableY[1] = 0;
    EXPECT_EQ(Rayed(vexlor(), 3, 3, frame, rays)[8], Gray(255 - ((255 - 100) * (255 - 100) >> 8)));
}

TEST_F(LightRay, SamplesOffTheRowLandInTheNextRowAndOffTheFrameReadZero) {
    // Centre (3, 1) of a 4 x 2 frame, scale 2. Pixel (0, 0) samples (-3, -1): index -7, which reads
    // zero. Pixel (1, 1) samples (-1, 1): index 3, the end of row 0.
    const Pixels frame = {Gray(10), Gray(20), Gray(30), Gray(250), Gray(50), Gray(60), Gray(70), Gray(80)};
    const Pixels got = Rayed(vexlor(), 4, 2, frame, {1, 0.75f, 0.5f, Table(131072), Table(131072)});
    EXPECT_EQ(got[0], Gray(255 - ((255 - 10) * 255 >> 8)));
    EXPECT_EQ(got[5], Gray(255 - ((255 - 60) * (255 - 250) >> 8)));
}

TEST_F(LightRay, SamplesPastTheLastPixelOfAHostFrameReadZero) {
    // Centre (0, 0), scale 2: pixel (2, 2) of a 3 x 3 frame samples (4, 4), index 16, in the
    // unwritten rest of the block, which reads as zero however the buffer was left.
    const Pixels frame(9, Gray(200));
    for (int run = 0; run < 3; ++run) {
        // A call on a large frame first leaves its bytes in the heap that the next scratch buffers reuse.
        Rayed(vexlor(), 64, 64, testing::NoiseFrame(64, 64, run + 1), {1, 0.5f, 0.5f, Table(131072), Table(131072)});
        Renew();
        EXPECT_EQ(Rayed(vexlor(), 3, 3, frame, {1, 0.0f, 0.0f, Table(131072), Table(131072)})[8],
                  Gray(255 - ((255 - 200) * 255 >> 8)))
            << "run " << run;
    }
}

TEST_F(LightRay, ADegreeBelowOneCopiesAnRgbFrameUnchanged) {
    const Pixels frame = testing::NoiseFrame(19, 5);
    for (const int degree : {0, -3}) EXPECT_EQ(Rayed(vexlor(), 19, 5, frame, {.degree = degree}), frame) << degree;
}

TEST_F(LightRay, ADegreeBelowOneGivesAYuvFrameBackThroughBothConversions) {
    const Pixels frame = testing::NoiseFrame(19, 5);
    Pixels expected(frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i) expected[i] = RgbToYuv(Unpack(YuvToRgb(Unpack(frame[i]))));
    EXPECT_EQ(Rayed(vexlor(), 19, 5, frame, {.degree = 0}, 0), expected);
}

// The ray kernel's arithmetic pixel by pixel, for an RGB frame: the two tables as one of 128
// factors, and a sample whose index lies outside `frame` reads zero. `frame` is the frame, whose
// rest of the last block reads as zero (a host frame's is cleared), or the frame and that rest.
Pixels ScreenedOneByOne(int width, int height, const Pixels& frame, const Rays& rays) {
    std::vector<int32_t> factors = rays.tableX;
    factors.insert(factors.end(), rays.tableY.begin(), rays.tableY.end());
    auto factor = [&factors](int64_t k) { return k < 128 ? factors[std::size_t(k)] : 0; };
    auto wrap = [](int64_t value) { return int32_t(uint32_t(uint64_t(value))); };
    const int32_t intX = int32_t(double{rays.centerX} * width), intY = int32_t(double{rays.centerY} * height);
    const int32_t pixels = int32_t(frame.size()), reciprocal = 65536 / rays.degree;
    Pixels out(frame.size());
    for (int32_t i = 0; i < pixels; ++i) {
        const int32_t dx = i % width - intX, dy = i / width - intY;
        uint32_t sums[3] = {0, 0, 0};
        for (int64_t k = 0; k < rays.degree; ++k) {
            const int32_t sx = intX + (wrap(int64_t{dx} * factor(k)) >> 16);
            const int32_t sy = intY + (wrap(int64_t{dy} * factor(k + 64)) >> 16);
            const int32_t at = wrap(int64_t{sx} + wrap(int64_t{width} * sy));
            const uint32_t sample = at >= 0 && at < pixels ? frame[std::size_t(at)] : 0;
            for (int c = 0; c < 3; ++c) sums[c] += sample >> 8 * c & 0xFF;
        }
        for (int c = 0; c < 3; ++c) {
            const uint32_t mean = uint32_t(reciprocal) * sums[c] >> 16 & 0xFF;
            const uint32_t own = frame[std::size_t(i)] >> 8 * c & 0xFF;
            out[std::size_t(i)] |= (255 - ((255 - own) * (255 - mean) >> 8) & 0xFF) << 8 * c;
        }
    }
    return out;
}

// Factors falling from `first` by `step` per sample.
std::vector<int32_t> Falling(int32_t first, int32_t step) {
    std::vector<int32_t> table(64);
    for (int k = 0; k < 64; ++k) table[std::size_t(k)] = first - k * step;
    return table;
}

TEST_F(LightRay, EverySampleIsTheOneItsIndexNames) {
    // Rows of neighbouring pixels whose samples lie close together are read in spans; the cases
    // take them to every edge where the spans stop: samples spread wider (scales above one) or
    // reversed (negative scales), spans across the end of the frame or before its start, rows
    // shorter than a row of lanes or not a multiple of one, and samples past the tables.
    const struct {
        const char* what;
        int width, height;
        Rays rays;
    } cases[] = {
        {"scales falling from one to a half", 61, 29, {64, 0.6f, 0.3f, Falling(65536, 512), Falling(65536, 512)}},
        {"a centre at the last pixel of a frame of whole blocks", 48, 16,
         {64, 1.0f, 1.0f, Falling(65536, 300), Falling(65536, 300)}},
        {"a centre left of and above the frame", 45, 20, {33, -0.5f, -0.25f, Falling(65536, 700), Falling(60000, 100)}},
        {"scales from 1.5 down", 40, 12, {64, 0.2f, 0.7f, Falling(98304, 600), Falling(98304, 600)}},
        {"scales from 1 to -1", 50, 9, {64, 0.5f, 0.5f, Falling(65536, 2080), Falling(65536, 2080)}},
        {"rows narrower than a row of lanes", 7, 40, {64, 0.3f, 0.6f, Falling(65536, 512), Falling(65536, 512)}},
        {"100 samples: the X factors of samples 64 on are the Y table", 37, 23,
         {100, 0.4f, 0.4f, Falling(65536, 400), Falling(65000, 900)}},
        {"300 samples: those past 128 are the centre", 37, 23,
         {300, 0.7f, 0.2f, Falling(65536, 400), Falling(65000, 900)}},
        {"rows of whole rows of lanes, in a number that threads of three rows leave one over", 32, 31,
         {64, 0.3f, 0.6f, Falling(65536, 512), Falling(65536, 512)}},
        {"one row", 70, 1, {64, 0.4f, 0.0f, Falling(65536, 512), Falling(65536, 512)}},
    };
    for (const auto& c : cases) {
        const Pixels frame = testing::NoiseFrame(c.width, c.height, 11);
        EXPECT_EQ(Rayed(vexlor(), c.width, c.height, frame, c.rays), ScreenedOneByOne(c.width, c.height, frame, c.rays))
            << c.what;
    }
}

TEST_F(LightRay, TheRestOfTheLastBlockIsScreenedAsThePixelsOfTheFrameAre) {
    // A device frame's rest of the last block is part of the view that the samples read, and the
    // result's is written from it, so that a result taken as the next call's input holds what this
    // one computed there. The rests here reach over several rows, and into the last row partly.
    const struct {
        int width, height;
    } frames[] = {{3, 5}, {7, 40}, {70, 5}, {16, 17}};
    const Rays rays{64, 0.3f, 0.6f, Falling(98304, 1500), Falling(98304, 1500)};
    for (const auto& f : frames) {
        const std::size_t pixels = std::size_t(f.width) * f.height;
        const std::size_t launched = (pixels + kBlockThreads - 1) / kBlockThreads * kBlockThreads;
        Pixels whole = testing::NoiseFrame(int(frame::PaddedPixelCount(int64_t(pixels))), 1, 5);
        const Pixels frame(whole.begin(), whole.begin() + std::ptrdiff_t(pixels));
        whole.resize(launched);
        const testing::CallResult run =
            testing::Call(vexlor(), rays.Bound(), f.width, f.height, frame, {.onDevice = true, .paddingSeed = 5});
        ASSERT_EQ(run.code, S_OK);
        EXPECT_EQ(testing::Download(run.handedOut, launched), ScreenedOneByOne(f.width, f.height, whole, rays))
            << f.width << " x " << f.height;
    }
}

TEST_F(LightRay, OneWorkerAndAllWorkersGiveTheSameBytes) {
    const Pixels frame = testing::NoiseFrame(301, 77, 3);
    Rays rays{64, 0.4f, 0.45f, Table(0), Table(0)};
    for (int k = 0; k < 64; ++k) rays.tableX[k] = rays.tableY[k] = 65536 - k * 900;
    device::testing::SetWorkers(1);
    const Pixels one = Rayed(vexlor(), 301, 77, frame, rays);
    device::testing::SetWorkers(1 << 20);
    EXPECT_EQ(Rayed(vexlor(), 301, 77, frame, rays), one);
}

}  // namespace
}  // namespace vexlor
