// The options layer on pixels as hosts hold them outside frames (the Python module's arrays): 3 or
// 4 bytes a pixel, red or blue first, must give the bytes that the same picture gives as a frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "options/Effect.h"

namespace {

using vexlor::options::BytePixels;
using vexlor::options::Effect;

// A unique_ptr with this deleter hands the object back through ReleaseVexlor on every way out of a
// test, including the early return of a failed ASSERT.
struct VexlorDeleter {
    void operator()(IVexlor* vexlor) const { ReleaseVexlor(vexlor); }
};

struct Case {
    const char* effect;
    bool yuv;  // through the YUV path, converted by the layer
    int channels;
    bool blueFirst;
    bool inPlace;
};

std::string Name(const Case& c) {
    return std::string(c.effect) + (c.yuv ? " --yuv" : "") + ", " + std::to_string(c.channels) + " bytes, " +
           (c.blueFirst ? "blue" : "red") + " first" + (c.inPlace ? ", in place" : "");
}

// The same bytes take two ways: packed into a Picture for Apply, and as they are through
// ApplyToBytes. The colours must agree byte for byte, while the fourth byte must come back as it
// went in.
TEST(BytePixels, GiveWhatThePictureGivesAsAFrame) {
    const int width = 37, height = 23;
    const Case cases[] = {
        {"kaleidoscope", false, 4, false, false}, {"kaleidoscope", false, 4, true, false},
        {"kaleidoscope", false, 3, false, false}, {"kaleidoscope", false, 3, true, true},
        {"glow", true, 4, false, true},           {"glow", true, 3, true, false},
        {"woodcut", false, 4, true, true},        {"woodcut", false, 3, false, true},
    };
    const std::unique_ptr<IVexlor, VexlorDeleter> vexlor(GetVexlor(0));
    ASSERT_NE(vexlor, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c));
        const Effect* effect = vexlor::options::FindEffect(c.effect);
        ASSERT_NE(effect, nullptr);
        vexlor::options::Values values(effect->options);
        if (c.yuv) values.Set("yuv", "true");

        // Varied bytes, and the same picture as the library's frame: blue, green, red, alpha.
        const std::size_t count = std::size_t(width) * height;
        std::vector<uint8_t> bytes(count * c.channels);
        // The fixed seed gives every case the same byte sequence. The top byte of the state is
        // taken because the low bits of such a generator repeat after short periods.
        uint32_t state = 19;
        for (uint8_t& byte : bytes) byte = static_cast<uint8_t>((state = state * 1664525u + 1013904223u) >> 24);
        // Green is byte 1 in both orders; only red and blue trade places, so blue first means red
        // = 2 and blue = 0.
        const int red = c.blueFirst ? 2 : 0, blue = 2 - red;
        vexlor::options::Picture picture{width, height, std::vector<uint32_t>(count)};
        for (std::size_t i = 0; i < count; ++i) {
            const uint8_t* p = &bytes[i * c.channels];
            // Bytes 0x10 blue, 0x20 green, 0x30 red and 0xFF alpha pack to 0xFF302010. A pixel of
            // 3 bytes has no p[3] of its own, so its alpha is set to 0 instead of being read.
            picture.pixels[i] = uint32_t{p[blue]} | uint32_t{p[1]} << 8 | uint32_t{p[red]} << 16 |
                                uint32_t{c.channels == 4 ? p[3] : uint8_t{0}} << 24;
        }
        // Apply works in place, so from here on picture holds the expected pixels.
        vexlor::options::Apply(*vexlor, *effect, values, picture);

        // In place, the call overwrites a copy, because the alpha check below still needs the
        // input in bytes. Otherwise the 0xA5 fill makes pixels that were never written stand out.
        std::vector<uint8_t> result = c.inPlace ? bytes : std::vector<uint8_t>(bytes.size(), 0xA5);
        const uint8_t* source = c.inPlace ? result.data() : bytes.data();
        vexlor::options::ApplyToBytes(*vexlor, {{effect, values}}, BytePixels{width, height, c.channels, c.blueFirst},
                                      source, result.data());
        for (std::size_t i = 0; i < count; ++i) {
            const uint8_t* p = &result[i * c.channels];
            const uint32_t pixel = picture.pixels[i];
            ASSERT_EQ(p[blue], pixel & 0xFF) << "pixel " << i;
            ASSERT_EQ(p[1], pixel >> 8 & 0xFF) << "pixel " << i;
            ASSERT_EQ(p[red], pixel >> 16 & 0xFF) << "pixel " << i;
            // Alpha is compared with the input and not with the picture, whose alpha the effect
            // may have changed.
            if (c.channels == 4) ASSERT_EQ(p[3], bytes[i * 4 + 3]) << "alpha of pixel " << i;
        }
    }
}

TEST(BytePixels, RefuseOtherPixelSizesAndLeaveTheResultAlone) {
    const std::unique_ptr<IVexlor, VexlorDeleter> vexlor(GetVexlor(0));
    const Effect& glow = *vexlor::options::FindEffect("glow");
    const vexlor::options::Values values(glow.options);
    const std::vector<uint8_t> source(8 * 8 * 4, 100);
    std::vector<uint8_t> result(source.size(), 7);
    // Two bytes a pixel need only 128 of the 256 bytes here, so the refusal is about the pixel
    // size and not about short buffers.
    EXPECT_THROW(vexlor::options::ApplyToBytes(*vexlor, {{&glow, values}}, BytePixels{8, 8, 2, false}, source.data(),
                                               result.data()),
                 vexlor::options::PictureError);
    // 4 bytes a pixel are accepted elsewhere, so here the dimensions are refused. They would need
    // 160000 bytes, so the refusal has to come before any pixel is touched.
    EXPECT_THROW(vexlor::options::ApplyToBytes(*vexlor, {{&glow, values}}, BytePixels{40000, 1, 4, false}, source.data(),
                                               result.data()),
                 vexlor::options::PictureError);
    EXPECT_EQ(result, std::vector<uint8_t>(source.size(), 7));
}

}  // namespace
