// The pencil-sketch effect: its tones, edges and strokes, and every way a frame comes in.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "TestSupport.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using testing::Rgb;

// One call of PencilSketch; the defaults are a small blur, no edges to speak of, no strokes.
struct SketchCall {
    int width, height;
    Pixels frame;
    int blurRadius = 2;
    int edgeDegree = 10;
    int edgeIntensity = 64;
    uint8_t bColor = 1;
    std::vector<uint8_t> strokes = std::vector<uint8_t>(2 * (width + height) - 2, 0);
    bool onDevice = false;

    Pixels Run(IVexlor& vexlor) const {
        Pixels out = testing::Untouched(frame.size());
        std::unique_ptr<testing::DeviceFrame> device;
        if (onDevice) device = std::make_unique<testing::DeviceFrame>(frame);
        uint32_t* kept = reinterpret_cast<uint32_t*>(0x1234);
        // ppDevDst and bCopyToHost are not used: the result always goes to pDst.
        EXPECT_EQ(vexlor.PencilSketch(width, height, onDevice ? nullptr : frame.data(), out.data(), blurRadius,
                                      edgeDegree, edgeIntensity, bColor, 7, 7, 7, 7, strokes.data(),
                                      onDevice ? device->get() : nullptr, &kept, 0),
                  S_OK);
        EXPECT_EQ(kept, reinterpret_cast<uint32_t*>(0x1234));
        if (onDevice) {
            EXPECT_EQ(testing::Download(device->get(), frame.size()), frame) << "the source is only read";
        }
        return out;
    }
};

class PencilSketch : public testing::EffectTest {};

TEST_F(PencilSketch, FlatFramesGiveTheirSketchTones) {
    struct Case {
        const char* name;
        uint32_t pixel;
        uint8_t bColor;
        uint8_t strokes;
        uint32_t expected;
    };
    const Case cases[] = {
        {"white, colour", Gray(255), 1, 0, Gray(221)},
        {"white, gray", Gray(255), 0, 0, Gray(206)},
        {"white, bColor 2 is colour", Gray(255), 2, 0, Gray(221)},
        {"white, strokes of 10 on both diagonals", Gray(255), 1, 10, Gray(241)},
        {"black, colour", Gray(0), 1, 0, Gray(0)},
        {"black, colour, strokes do not lift it", Gray(0), 1, 200, Gray(0)},
        {"black, gray", Gray(0), 0, 0, Gray(16)},
        {"red, colour", Rgb(255, 0, 0), 1, 0, Rgb(255, 187, 187)},
        {"red, gray", Rgb(255, 0, 0), 0, 0, Gray(194)},
        {"gray 20, darkened twice", Gray(20), 1, 0, Gray(90)},
    };
    for (const Case& c : cases) {
        for (const bool onDevice : {false, true}) {
            SketchCall call{9, 7, testing::Filled(9, 7, c.pixel | 0xFF000000)};
            call.bColor = c.bColor, call.onDevice = onDevice;
            call.strokes.assign(call.strokes.size(), c.strokes);
            EXPECT_EQ(call.Run(vexlor()), testing::Filled(9, 7, c.expected))
                << c.name << (onDevice ? ", device frame" : ", host frame");
        }
    }
}

TEST_F(PencilSketch, TheDodgeDarkensAPixelByTheBlurOfItsInvertedNeighbours) {
    // A white 3 x 3 frame with a gray 128 centre. Blurred, the centre's inverted lightness is
    // 127 / 9 = 14, which dodges 128 to 135, darkened to 80 and raised by the contrast to 66.
    // Without the blur the dodge saturates. Negative radii are no blur; radii too large for the
    // frame are cut to it.
    const Pixels frame = testing::MakeFrame(3, 3, [](int x, int y) { return x == 1 && y == 1 ? Gray(128) : Gray(255); });
    const std::pair<int, uint32_t> cases[] = {{1, Gray(65)}, {INT_MAX, Gray(65)}, {0, Gray(221)}, {-5, Gray(221)}};
    for (const auto& [radius, centre] : cases) {
        SketchCall call{3, 3, frame};
        call.blurRadius = radius;
        Pixels expected = testing::Filled(3, 3, Gray(221));
        expected[4] = centre;
        EXPECT_EQ(call.Run(vexlor()), expected) << "radius " << radius;
    }
}

TEST_F(PencilSketch, EdgesAboveTheThresholdDarkenOnlyInsideTheFrame) {
    // Black left half, white right half. The sketch layer is 0 | 200, so the first white column
    // has a horizontal gradient of 600 (squared 360000); the border rows never count as edges.
    const int width = 8, height = 6;
    const Pixels frame = testing::MakeFrame(width, height, [](int x, int) { return x < 4 ? Gray(0) : Gray(255); });
    struct Case {
        int degree, intensity;
        uint32_t edge;  // the first white column, rows 1..4
    };
    const Case cases[] = {
        {3599, 255, Gray(0)},   {3600, 255, Gray(221)},  // the gradient must exceed degree x 100
        {0, 100, Gray(91)},     {0, 256, Gray(221)},     // only the low 8 bits of the intensity count
        {0, 256 + 100, Gray(91)},
    };
    for (const Case& c : cases) {
        SketchCall call{width, height, frame};
        call.blurRadius = 0, call.edgeDegree = c.degree, call.edgeIntensity = c.intensity;
        const Pixels expected = testing::MakeFrame(width, height, [&](int x, int y) {
            if (x < 4) return Gray(0);
            return x == 4 && y > 0 && y < height - 1 ? c.edge : Gray(221);
        });
        EXPECT_EQ(call.Run(vexlor()), expected) << "degree " << c.degree << ", intensity " << c.intensity;
    }
}

TEST_F(PencilSketch, EachPixelTakesTheStrokesOfItsAntiDiagonalAndItsDiagonal) {
    // A white 5 x 4 frame (tone 222): entry 3 is the anti-diagonal x + y = 3, entry
    // D + (x - y + height - 1) = 8 + 1 + 3 = 12 the diagonal x - y = 1.
    SketchCall call{5, 4, testing::Filled(5, 4, Gray(255))};
    call.strokes[3] = 10;
    call.strokes[12] = 20;
    const Pixels expected = testing::MakeFrame(5, 4, [](int x, int y) {
        const int tone = 222 + (x + y == 3 ? 10 : 0) + (x - y == 1 ? 20 : 0);
        return Gray(tone * 256 * 255 / 65532);
    });
    EXPECT_EQ(call.Run(vexlor()), expected);
}

TEST_F(PencilSketch, HostAndDeviceFramesGiveTheSameBytesWithByte3Cleared) {
    SketchCall call{61, 33, testing::NoiseFrame(61, 33, 5)};
    for (std::size_t k = 0; k < call.strokes.size(); ++k) call.strokes[k] = static_cast<uint8_t>(k * 37 % 23);
    const Pixels host = call.Run(vexlor());
    for (const uint32_t pixel : host) ASSERT_EQ(pixel >> 24, 0u);
    call.onDevice = true;
    EXPECT_EQ(call.Run(vexlor()), host);
    device::testing::SetWorkers(1);
    call.bColor = 0;
    const Pixels one = call.Run(vexlor());
    device::testing::SetWorkers(1 << 20);
    EXPECT_EQ(call.Run(vexlor()), one) << "one worker and all workers";
}

TEST_F(PencilSketch, EmptyFramesSucceed) {
    // A 0 x 0 frame has no stroke entries at all.
    const Pixels source = {Gray(9)};
    const std::vector<uint8_t> strokes(6, 1);
    for (const auto& [width, height] : {std::pair{0, 0}, {0, 4}, {4, 0}}) {
        Pixels out = testing::Untouched(1);
        EXPECT_EQ(vexlor().PencilSketch(width, height, source.data(), out.data(), 2, 10, 64, 1, 0, 0, 0, 0,
                                        strokes.data(), nullptr, nullptr, 0),
                  S_OK)
            << width << " x " << height;
        EXPECT_EQ(out, testing::Untouched(1));
    }
}

TEST_F(PencilSketch, AMissingStrokeTableFailsTheCallAndWritesNothing) {
    const Pixels frame = testing::NoiseFrame(16, 16);
    Pixels out = testing::Untouched(frame.size());
    EXPECT_EQ(vexlor().PencilSketch(16, 16, frame.data(), out.data(), 2, 10, 64, 1, 0, 0, 0, 0, nullptr, nullptr,
                                    nullptr, 0),
              E_FAIL);
    EXPECT_EQ(out, testing::Untouched(frame.size()));
}

}  // namespace
}  // namespace vexlor
