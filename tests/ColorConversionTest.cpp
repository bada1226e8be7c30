// The colour conversion kernels that the effect call runs around an effect that works in RGB.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "kernels/ColorConversion.h"

namespace vexlor {
namespace {

using testing::Rgb;
using testing::Yuv;

// Runs a conversion kernel over `frame` with a pixel launch and returns all P pixels it wrote.
template <Conversion To>
testing::Pixels Convert(const testing::Pixels& frame) {
    const int width = static_cast<int>(frame.size());
    const int64_t padded = frame::PaddedPixelCount(width);
    const testing::DeviceFrame source(frame);
    device::DeviceBuffer dest;
    EXPECT_TRUE(dest.Allocate(padded * 4));
    device::Launch<ConvertFrame<To>>(frame::PixelLaunch(width), View<uchar4>(source.get(), frame.size()),
                                     dest.as<uint32_t>());
    return testing::Download(dest.as<uint32_t>(), padded);
}

struct Converted {
    uint32_t from, to;
};

TEST(ColorConversion, YuvToRgbMatchesTheWorkedNumbers) {
    const Converted cases[] = {
        {Yuv(16, 128, 128), Rgb(0, 0, 0)},
        {Yuv(235, 128, 128), Rgb(254, 254, 254)},  // not 255
        {Yuv(0, 0, 0), Rgb(0, 135, 0)},            // blue and red clamped from below, green not
        {Yuv(255, 255, 255), Rgb(255, 125, 255)},  // blue and red clamped from above
        {Yuv(16, 128, 128) | 0xFF000000, Rgb(0, 0, 0)},
    };
    testing::Pixels frame;
    for (const Converted& c : cases) frame.push_back(c.from);
    const testing::Pixels got = Convert<Conversion::kYuvToRgb>(frame);
    for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(got[k], cases[k].to) << "case " << k;
    // The padding holds the conversion of the zeros read past the bound frame.
    EXPECT_EQ(got.back(), Rgb(0, 135, 0));
}

TEST(ColorConversion, RgbToYuvMatchesTheWorkedNumbers) {
    const Converted cases[] = {
        {Rgb(0, 0, 0), Yuv(16, 128, 128)},
        {Rgb(255, 0, 0), Yuv(81, 90, 239)},
        {Rgb(100, 150, 200), Yuv(136, 157, 102)},
        {Rgb(100, 150, 200) | 0x7F000000, Yuv(136, 157, 102)},  // alpha is not carried
    };
    testing::Pixels frame;
    for (const Converted& c : cases) frame.push_back(c.from);
    const testing::Pixels got = Convert<Conversion::kRgbToYuv>(frame);
    for (std::size_t k = 0; k < std::size(cases); ++k) EXPECT_EQ(got[k], cases[k].to) << "case " << k;
    EXPECT_EQ(got.back(), Yuv(16, 128, 128));
}

}  // namespace
}  // namespace vexlor
