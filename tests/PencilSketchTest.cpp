// The pencil-sketch effect: its tones, edges and strokes, empty frames, and the failures that
// write nothing.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using testing::Rgb;

// The parameters of one sketch of a width x height frame; the defaults are a small blur, no edges
// to speak of, colour and no strokes.
struct Sketch {
    int width, height;
    int blurRadius = 2;
    int edgeDegree = 10;
    int edgeIntensity = 64;
    uint8_t bColor = 1;
    std::vector<uint8_t> strokes = std::vector<uint8_t>(2 * (width + height) - 2, 0);

    testing::BoundCall Bound() const {
        return testing::Bind(methods::PencilSketch,
                             PencilSketchParams{blurRadius, edgeDegree, edgeIntensity, bColor, strokes.data()});
    }
};

// The sketch written to pDst.
Pixels Sketched(IVexlor& vexlor, const Sketch& sketch, const Pixels& frame) {
    return testing::HostResult(vexlor, sketch.Bound(), sketch.width, sketch.height, frame);
}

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
        Sketch sketch{9, 7};
        sketch.bColor = c.bColor;
        sketch.strokes.assign(sketch.strokes.size(), c.strokes);
        EXPECT_EQ(Sketched(vexlor(), sketch, testing::Filled(9, 7, c.pixel | 0xFF000000)),
                  testing::Filled(9, 7, c.expected))
            << c.name;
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
        Pixels expected = testing::Filled(3, 3, Gray(221));
        expected[4] = centre;
        EXPECT_EQ(Sketched(vexlor(), {3, 3, radius}, frame), expected) << "radius " << radius;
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
        const Sketch sketch{width, height, 0, c.degree, c.intensity};
        const Pixels expected = testing::MakeFrame(width, height, [&](int x, int y) {
            if (x < 4) return Gray(0);
            return x == 4 && y > 0 && y < height - 1 ? c.edge : Gray(221);
        });
        EXPECT_EQ(Sketched(vexlor(), sketch, frame), expected)
            << "degree " << c.degree << ", intensity " << c.intensity;
    }
}

TEST_F(PencilSketch, EachPixelTakesTheStrokesOfItsAntiDiagonalAndItsDiagonal) {
    // A white 5 x 4 frame (tone 222): entry 3 is the anti-diagonal x + y = 3, entry
    // D + (x - y + height - 1) = 8 + 1 + 3 = 12 the diagonal x - y = 1.
    Sketch sketch{5, 4};
    sketch.strokes[3] = 10;
    sketch.strokes[12] = 20;
    const Pixels expected = testing::MakeFrame(5, 4, [](int x, int y) {
        const int tone = 222 + (x + y == 3 ? 10 : 0) + (x - y == 1 ? 20 : 0);
        return Gray(tone * 256 * 255 / 65532);
    });
    EXPECT_EQ(Sketched(vexlor(), sketch, testing::Filled(5, 4, Gray(255))), expected);
}

TEST_F(PencilSketch, OneWorkerAndAllWorkersGiveTheSameBytesWithByte3Cleared) {
    const Pixels frame = testing::NoiseFrame(61, 33, 5);
    Sketch sketch{61, 33};
    for (std::size_t k = 0; k < sketch.strokes.size(); ++k) sketch.strokes[k] = static_cast<uint8_t>(k * 37 % 23);
    for (const uint32_t pixel : Sketched(vexlor(), sketch, frame)) ASSERT_EQ(pixel >> 24, 0u);
    device::testing::SetWorkers(1);
    sketch.bColor = 0;
    const Pixels one = Sketched(vexlor(), sketch, frame);
    device::testing::SetWorkers(1 << 20);
    EXPECT_EQ(Sketched(vexlor(), sketch, frame), one);
}

TEST_F(PencilSketch, EmptyFramesSucceedAndWriteNothing) {
    // A 0 x 0 frame has no stroke entries at all.
    const Pixels source = {Gray(9)};
    const std::vector<uint8_t> strokes(6, 1);
    const testing::BoundCall sketch = testing::Bind(methods::PencilSketch, {2, 10, 64, 1, strokes.data()});
    for (const auto& [width, height] : {std::pair{0, 0}, {0, 4}, {4, 0}}) {
        const testing::CallResult run = testing::Call(vexlor(), sketch, width, height, source);
        EXPECT_EQ(run.code, S_OK) << width << " x " << height;
        EXPECT_EQ(run.host, testing::Untouched(1)) << width << " x " << height;
    }
}

TEST_F(PencilSketch, AMissingStrokeTableFailsTheCallAndWritesNothing) {
    testing::ExpectFailsWritingNothing(vexlor(), testing::Bind(methods::PencilSketch, {2, 10, 64, 1, nullptr}), 16,
                                       16, testing::NoiseFrame(16, 16), "no stroke table");
}

}  // namespace
}  // namespace vexlor
