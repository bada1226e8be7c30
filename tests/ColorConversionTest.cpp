// The colour conversion kernels, made from the same macro as every module's pair.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "frame/ColorConversion.h"

namespace vexlor {
namespace {

VEXLOR_TEXTURE(uchar4, texRef_YUV);
VEXLOR_TEXTURE(uchar4, texRef_RGB);
VEXLOR_COLOR_CONVERSION_KERNELS(Test, texRef_YUV, texRef_RGB)

using testing::Rgb;
using testing::Yuv;

// Runs a conversion kernel over `frame` with a pixel launch and returns all P pixels it wrote.
template <auto Kernel>
testing::Pixels Convert(TextureReference<uchar4>& texture, const testing::Pixels& frame) {
    const int width = static_cast<int>(frame.size());
    const int64_t padded = frame::PaddedPixelCount(width);
    const testing::DeviceFrame source(frame);
    device::DeviceBuffer dest;
    EXPECT_TRUE(dest.Allocate(padded * 4));
    const device::TextureBinding bound(texture, source.get(), frame.size() * 4);
    device::Launch<Kernel>(frame::PixelLaunch(width), width, 1, dest.as<uint32_t>());
    return testing::Download(dest.as<uint32_t>(), padded);
}

struct Conversion {
    uint32_t from, to;
};

TEST(ColorConversion, YuvToRgbMatchesTheWorkedNumbers) {
    const Conversion cases[] = {
        {Yuv(16, 128, 128), Rgb(0, 0, 0)},
        {Yuv(235, 128, 128), Rgb(254, 254, 254)},  // not 255
        {Yuv(0, 0, 0), Rgb(0, 135, 0)},            // blue and red clamped from below, green not
        {Yuv(255, 255, 255), Rgb(255, 125, 255)},  // blue and red clamped from above
        {Yuv(16, 128, 128) | 0xFF000000, Rgb(0, 0, 0)},
    };
    testing::Pixels frame;
    for (const Conversion& c : cases) frame.push_back(c.from);
    const testing::Pixels got = Convert<d_global_Test_YUVtoRGB>(texRef_YUV, frame);
    for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(got[k], cases[k].to) << "case " << k;
    // The padding holds the conversion of the zeros read past the bound frame.
    EXPECT_EQ(got.back(), Rgb(0, 135, 0));
}

TEST(ColorConversion, RgbToYuvMatchesTheWorkedNumbers) {
    const Conversion cases[] = {
        {Rgb(0, 0, 0), Yuv(16, 128, 128)},
        {Rgb(255, 0, 0), Yuv(81, 90, 239)},
        {Rgb(100, 150, 200), Yuv(136, 157, 102)},
        {Rgb(100, 150, 200) | 0x7F000000, Yuv(136, 157, 102)},  // alpha is not carried
    };
    testing::Pixels frame;
    for (const Conversion& c : cases) frame.push_back(c.from);
    const testing::Pixels got = Convert<d_global_Test_RGBtoYUV>(texRef_RGB, frame);
    for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(got[k], cases[k].to) << "case " << k;
    EXPECT_EQ(got.back(), Yuv(16, 128, 128));
}

}  // namespace
}  // namespace vexlor
