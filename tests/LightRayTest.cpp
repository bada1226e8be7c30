// The light-ray effect on every way a frame can come in.
#include <gtest/gtest.h>

#include <vector>

#include "TestSupport.h"
#include "frame/ColorConversion.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using testing::Rgb;

std::vector<int32_t> Table(int32_t value) { return std::vector<int32_t>(64, value); }

// One call of LightRay; the defaults are the identity scale, one sample, an RGB host frame.
struct LightRayCall {
    int width, height;
    Pixels frame;
    int degree = 1;
    float centerX = 0.5f, centerY = 0.5f;
    std::vector<int32_t> tableX = Table(65536), tableY = Table(65536);
    uint8_t bRGB = 1;
    bool onDevice = false;

    // The host result, or the device result when onDevice.
    Pixels Run(IVexlor& vexlor) const {
        Pixels out = testing::Untouched(frame.size());
        uint32_t* result = nullptr;
        std::unique_ptr<testing::DeviceFrame> device;
        if (onDevice) device = std::make_unique<testing::DeviceFrame>(frame);
        EXPECT_EQ(vexlor.LightRay(width, height, onDevice ? nullptr : frame.data(), out.data(), degree, centerX,
                                  centerY, tableX.data(), tableY.data(), bRGB, onDevice ? device->get() : nullptr,
                                  &result, 1),
                  S_OK);
        EXPECT_NE(result, nullptr);
        if (result != nullptr) {
            EXPECT_EQ(testing::Download(result, frame.size()), out);
        }
        return out;
    }
};

class LightRay : public testing::EffectTest {};

TEST_F(LightRay, AtScaleOneWithOneSampleEachPixelIsScreenedWithItself) {
    const Pixels frame = {Gray(255), Gray(128), Gray(0), Rgb(10, 200, 128) | 0xFF000000};
    const Pixels expected = {Gray(255), Gray(192), Gray(1), Rgb(255 - (245 * 245 >> 8), 255 - (55 * 55 >> 8), 192)};
    for (const bool onDevice : {false, true}) {
        LightRayCall call{2, 2, frame};
        call.onDevice = onDevice;
        EXPECT_EQ(call.Run(vexlor()), expected) << (onDevice ? "device frame" : "host frame");
    }
}

TEST_F(LightRay, AYuvFrameIsTheRgbEffectBetweenTheTwoConversions) {
    const int width = 37, height = 23;
    const Pixels yuv = testing::NoiseFrame(width, height, 7);
    Pixels rgb(yuv.size());
    for (std::size_t i = 0; i < yuv.size(); ++i) rgb[i] = YuvToRgb(Unpack(yuv[i]));
    LightRayCall rgbCall{width, height, rgb, 16, 0.3f, 0.6f, Table(40000), Table(50000)};
    Pixels expected = rgbCall.Run(vexlor());
    for (uint32_t& pixel : expected) pixel = RgbToYuv(Unpack(pixel));
    for (const uint8_t bRGB : {0, 2, 255}) {
        for (const bool onDevice : {false, true}) {
            LightRayCall call = rgbCall;
            call.frame = yuv, call.bRGB = bRGB, call.onDevice = onDevice;
            EXPECT_EQ(call.Run(vexlor()), expected) << "bRGB " << int(bRGB) << (onDevice ? ", device" : ", host");
        }
    }
}

TEST_F(LightRay, WithZeroScalesEverySampleIsTheCentrePixel) {
    // fCenterX 0.5 of 101 columns is column 50.
    const Pixels frame = testing::MakeFrame(101, 3, [](int x, int y) { return x == 50 && y == 1 ? Gray(200) : Gray(40); });
    LightRayCall call{101, 3, frame, 1, 0.5f, 0.5f, Table(0), Table(0)};
    const uint32_t screened = 255 - ((255 - 40) * (255 - 200) >> 8);
    const Pixels got = call.Run(vexlor());
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(got[i], i == 151 ? Gray(255 - (55 * 55 >> 8)) : Gray(screened)) << i;
}

TEST_F(LightRay, TheMeanOfTheSamplesIsTruncated) {
    // Two samples, the pixel itself (scale 1) and the centre (scale 0): (100 + 101) / 2 = 100.
    const Pixels frame = {Gray(0), Gray(0), Gray(0), Gray(0), Gray(101), Gray(0), Gray(0), Gray(0), Gray(100)};
    LightRayCall call{3, 3, frame, 2};
    call.tableX[1] = call.tableY[1] = 0;
    EXPECT_EQ(call.Run(vexlor())[8], Gray(255 - ((255 - 100) * (255 - 100) >> 8)));
}

TEST_F(LightRay, SamplesOffTheRowLandInTheNextRowAndOffTheFrameReadZero) {
    // Centre (3, 1) of a 4 x 2 frame, scale 2. Pixel (0, 0) samples (-3, -1): index -7, which reads
    // zero. Pixel (1, 1) samples (-1, 1): index 3, the end of row 0.
    const Pixels frame = {Gray(10), Gray(20), Gray(30), Gray(250), Gray(50), Gray(60), Gray(70), Gray(80)};
    LightRayCall call{4, 2, frame, 1, 0.75f, 0.5f, Table(131072), Table(131072)};
    const Pixels got = call.Run(vexlor());
    EXPECT_EQ(got[0], Gray(255 - ((255 - 10) * 255 >> 8)));
    EXPECT_EQ(got[5], Gray(255 - ((255 - 60) * (255 - 250) >> 8)));
}

TEST_F(LightRay, SamplesPastTheLastPixelOfAHostFrameReadZero) {
    // Centre (0, 0), scale 2: pixel (2, 2) of a 3 x 3 frame samples (4, 4), index 16, in the
    // unwritten rest of the block, which reads as zero however the buffer was left.
    const Pixels frame(9, Gray(200));
    LightRayCall call{3, 3, frame, 1, 0.0f, 0.0f, Table(131072), Table(131072)};
    for (int run = 0; run < 3; ++run) {
        // A call on a large frame first leaves its bytes in the heap that the next scratch buffers reuse.
        Pixels big = testing::NoiseFrame(64, 64, run + 1), out(big.size());
        ASSERT_EQ(vexlor().LightRay(64, 64, big.data(), out.data(), 1, 0.5f, 0.5f, call.tableX.data(),
                                    call.tableY.data(), 1, nullptr, nullptr, 1),
                  S_OK);
        Renew();
        EXPECT_EQ(call.Run(vexlor())[8], Gray(255 - ((255 - 200) * 255 >> 8))) << "run " << run;
    }
}

TEST_F(LightRay, ADegreeBelowOneCopiesAnRgbFrameUnchanged) {
    const Pixels frame = testing::NoiseFrame(19, 5);
    for (const int degree : {0, -3}) {
        LightRayCall call{19, 5, frame, degree};
        EXPECT_EQ(call.Run(vexlor()), frame);
    }
}

TEST_F(LightRay, ADegreeBelowOneGivesAYuvFrameBackThroughBothConversions) {
    const Pixels frame = testing::NoiseFrame(19, 5);
    LightRayCall call{19, 5, frame, 0};
    call.bRGB = 0;
    Pixels expected(frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i) expected[i] = RgbToYuv(Unpack(YuvToRgb(Unpack(frame[i]))));
    EXPECT_EQ(call.Run(vexlor()), expected);
}

TEST_F(LightRay, TheCallersDeviceFrameIsOnlyRead) {
    const Pixels frame = testing::NoiseFrame(40, 30);
    const testing::DeviceFrame device(frame);
    uint32_t* result = nullptr;
    const std::vector<int32_t> table = Table(30000);
    ASSERT_EQ(vexlor().LightRay(40, 30, nullptr, nullptr, 24, 0.2f, 0.7f, table.data(), table.data(), 1,
                                device.get(), &result, 0),
              S_OK);
    EXPECT_NE(result, device.get());
    EXPECT_EQ(testing::Download(device.get(), frame.size()), frame);
}

TEST_F(LightRay, OneWorkerAndAllWorkersGiveTheSameBytes) {
    LightRayCall call{301, 77, testing::NoiseFrame(301, 77, 3), 64, 0.4f, 0.45f, Table(0), Table(0)};
    for (int k = 0; k < 64; ++k) call.tableX[k] = call.tableY[k] = 65536 - k * 900;
    device::testing::SetWorkers(1);
    const Pixels one = call.Run(vexlor());
    device::testing::SetWorkers(1 << 20);
    EXPECT_EQ(call.Run(vexlor()), one);
}

}  // namespace
}  // namespace vexlor
