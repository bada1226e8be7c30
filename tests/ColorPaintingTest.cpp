// The colour painting effect: the two contrast stages, the blurs that feed them, the colour layer
// and the overlay, and the input it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;

testing::BoundCall PaintingOf(const ColorPaintingParams& params) { return testing::Bind(methods::ColorPainting, params); }

class ColorPainting : public testing::EffectTest {
protected:
    Pixels Paint(int width, int height, const Pixels& frame, const ColorPaintingParams& params) {
        return testing::HostResult(vexlor(), PaintingOf(params), width, height, frame);
    }
};

// Gray 128 has luma 126 and gray 64 luma 71. With no colour blur and black level 0 the colour
// layer is the frame, so the overlay shows the gray layer g itself on gray 128 and (64 g) >> 7 on
// gray 64.
constexpr uint32_t kLight = 128, kDark = 64;

struct StageCase {
    const char* what;
    ColorPaintingParams params;
    uint32_t onLight, onDark;
};

TEST_F(ColorPainting, TheContrastStagesMapTheGrayLayerThroughTheirTables) {
    // Lumas 126 and 71 in equal numbers: mean 98.5. With equal first blurs the inverted difference
    // is 255 everywhere, which every first-stage table keeps.
    const StageCase cases[] = {
        {"both stages skipped", {}, 126, 35},
        {"101 skips the second stage", {.nContrast2 = 101}, 126, 35},
        {"-101 skips the second stage", {.nContrast2 = -101}, 126, 35},
        {"-100 flattens to the truncated mean", {.nContrast2 = -100}, 98, 49},
        {"100 steps at the truncated mean", {.nContrast2 = 100}, 255, 0},
        {"50 steepens (slope 2.414)", {.nContrast2 = 50}, 164, 16},
        {"-50 flattens (slope 0.414)", {.nContrast2 = -50}, 109, 43},
        {"a first curve on white", {.nContrast1 = 50}, 255, 127},
        {"a first flattening on white", {.nContrast1 = -100}, 255, 127},
        {"a first step on white", {.nContrast1 = 100}, 255, 127},
        {"black level 64 lifts both overlay branches", {.nContrast2 = -100, .adjustLevel = 64}, 138, 84},
        {"black level 255 makes white", {.nContrast1 = 50, .nContrast2 = 50, .adjustLevel = 255}, 255, 255},
    };
    // 260 pixels: four lie past the last whole run of the mean.
    const Pixels frame = testing::MakeFrame(20, 13, [](int x, int y) { return Gray((x + 20 * y) % 2 ? kLight : kDark); });
    for (const StageCase& c : cases) {
        const Pixels expected = testing::MakeFrame(
            20, 13, [&](int x, int y) { return Gray((x + 20 * y) % 2 ? c.onLight : c.onDark); });
        EXPECT_EQ(Paint(20, 13, frame, c.params), expected) << c.what;
    }
}

// A frame of stripes, one gray level per column (or per row), and what every stripe becomes.
struct StripeCase {
    const char* what;
    bool rows;
    std::vector<uint32_t> levels;
    ColorPaintingParams params;
    std::vector<uint32_t> expected;
};

TEST_F(ColorPainting, TheBlursFeedTheStagesAndTheLayers) {
    const std::vector<uint32_t> alternating = {kDark, kLight, kDark, kLight, kDark, kLight};
    // Blurring lumas 71, 126, ... with radius 1 gives 98, 89, 107, 89, 107, 98; the inverted
    // difference from the unblurred luma is 228, 255, 219, 255, 219, 255, of mean 238.5.
    const StripeCase cases[] = {
        {"a skipped first stage keeps the first blur", false, alternating, {.blurRadius1 = 1}, {49, 89, 53, 89, 53, 98}},
        {"the first stage flattens the inverted difference", false, alternating,
         {.blurRadius1 = 1, .nContrast1 = -100}, {119, 238, 119, 238, 119, 238}},
        {"the first stage steps the inverted difference", false, alternating,
         {.blurRadius1 = 1, .nContrast1 = 100}, {0, 255, 0, 255, 0, 255}},
        {"the first stage curves the inverted difference", false, alternating,
         {.blurRadius1 = 1, .nContrast1 = 50}, {106, 255, 95, 255, 95, 255}},
        // Rows of one level: the horizontal pass keeps them, the vertical one would not.
        {"without a second stage the gray layer is the row pass of the second blur", true, alternating,
         {.blurRadius3 = 1}, {35, 126, 35, 126, 35, 126}},
        // The colour layer 64, 64, 85, 106, 128, 128 under a flat gray layer of 98.
        {"the colour layer is the blurred frame", false, {kDark, kDark, kDark, kLight, kLight, kLight},
         {.blurRadiusColor = 1, .nContrast2 = -100}, {49, 49, 65, 81, 98, 98}},
    };
    for (const StripeCase& c : cases) {
        const int width = c.rows ? 3 : 6, height = c.rows ? 6 : 3;
        auto stripes = [&](const std::vector<uint32_t>& levels) {
            return testing::MakeFrame(width, height, [&](int x, int y) { return Gray(levels[c.rows ? y : x]); });
        };
        EXPECT_EQ(Paint(width, height, stripes(c.levels), c.params), stripes(c.expected)) << c.what;
    }
}

TEST_F(ColorPainting, ByteThreeOfTheResultIsZero) {
    const Pixels frame = testing::NoiseFrame(16, 9, 4);
    for (const uint32_t pixel : Paint(16, 9, frame, {.blurRadius2 = 2, .nContrast1 = 20, .nContrast2 = 100}))
        ASSERT_EQ(pixel >> 24, 0u);
}

TEST_F(ColorPainting, NegativeRadiiAndEmptyFramesAreRejected) {
    const Pixels frame = testing::NoiseFrame(20, 15);
    const struct {
        const char* what;
        int width, height;
        ColorPaintingParams params;
    } cases[] = {
        {"blurRadius1 -1", 20, 15, {.blurRadius1 = -1}},
        {"blurRadius2 -1", 20, 15, {.blurRadius2 = -1}},
        {"blurRadius3 -1", 20, 15, {.blurRadius3 = -1}},
        {"blurRadiusColor -1", 20, 15, {.blurRadiusColor = -1}},
        {"a frame without columns", 0, 15, {}},
        {"a frame without rows", 20, 0, {}},
    };
    for (const auto& c : cases)
        testing::ExpectFailsWritingNothing(vexlor(), PaintingOf(c.params), c.width, c.height, frame, c.what);
}

}  // namespace
}  // namespace vexlor
