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
