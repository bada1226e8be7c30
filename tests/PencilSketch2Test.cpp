// The three pencil-sketch layers: soft gray, bright and edge mask, always written to the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using testing::Rgb;
using Plane = std::vector<uint8_t>;

// No edge value expected in these tests (0, 44, 77 or 255) equals 0xA5, so a mask byte the call
// skipped cannot pass for a result.
constexpr uint8_t kUntouchedByte = 0xA5;

// Built as {bright, gray, edge}. The first two have the same type, so swapping them still compiles
// and only shows as wrong values.
struct Layers {
    Pixels bright, gray;
    Plane edge;
    bool operator==(const Layers&) const = default;
};

Layers Untouched(std::size_t pixels) {
    return {testing::Untouched(pixels), testing::Untouched(pixels), Plane(pixels, kUntouchedByte)};
}

// The layers of one call on a width x height frame, which start untouched so that a test sees what
// the call wrote; pDst receives the bright layer.
Layers Sketch(IVexlor& vexlor, int width, int height, const Pixels& frame, int degree = 20, int intensity = 255,
              const testing::CallOptions& options = {}, HRESULT expected = S_OK) {
    Layers layers = Untouched(frame.size());
    // The params hold raw pointers into `layers`, so its vectors must keep their size and stay
    // alive until the call returns.
    const PencilSketch2Params params{degree, intensity, layers.edge.data(), layers.gray.data()};
    const testing::CallResult run =
        testing::Call(vexlor, testing::Bind(methods::PencilSketch2, params), width, height, frame, options);
    EXPECT_EQ(run.code, expected);
    // The bright layer comes back in the call's own host buffer, unlike the other two, so it
    // replaces the untouched fill only here.
    layers.bright = run.host;
    return layers;
}

class PencilSketch2 : public testing::EffectTest {};

TEST_F(PencilSketch2, FlatFramesGiveTheRaisedBlurredGrayBrightenedBy25AndNoEdges) {
    struct Case {
        uint32_t source;
        // Gray comes before bright here, the reverse of Layers. Each bright is min(gray + 25,
        // 255): 126 gives 151, and 234 gives 259, capped to 255.
        uint32_t gray, bright;
    } const cases[] = {
        {Gray(0), 16, 41},       {Gray(21), 16, 41},  // tones up to 21 drop to 0 under the contrast
        {Gray(22), 17, 42},      {Gray(128), 126, 151}, {Gray(200), 200, 225},
        {Gray(233), 234, 255},   {Gray(255), 235, 255},  // brightening caps at 255
        {Rgb(255, 0, 0), 82, 107}, {Rgb(0, 0, 255), 41, 66},
    };
    for (const Case& c : cases) {
        const Layers expected{testing::Filled(12, 10, Gray(c.bright)), testing::Filled(12, 10, Gray(c.gray)),
                              Plane(120, 0)};
        EXPECT_TRUE(Sketch(vexlor(), 12, 10, testing::Filled(12, 10, c.source | 0xFF000000)) == expected)
            << std::hex << c.source;
    }
}

// Gray(left) on the left half, Gray(right) on the right, 20 x 10.
Pixels Split(uint32_t left = 0, uint32_t right = 255) {
    return testing::MakeFrame(20, 10, [=](int x, int) { return x < 10 ? Gray(left) : Gray(right); });
}

TEST_F(PencilSketch2, TheGrayLayersAreBlurredWhileTheEdgeMaskIsFoundOnTheSharpLuma) {
    // The ramp of a nine-column mean between luma 16 and 235: around column 8 the window 4..12
    // holds three bright columns, so 16 + 219 * 3 / 9 = 89.
    const uint32_t row[20] = {16, 16, 16, 16, 16, 16, 40, 64, 89, 113, 137, 162, 186, 210, 235, 235, 235, 235, 235, 235};
    const Layers got = Sketch(vexlor(), 20, 10, Split());
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 20; ++x) {
            const std::size_t i = std::size_t(y) * 20 + x;
            ASSERT_EQ(got.gray[i], Gray(row[x])) << x << ", " << y;
            ASSERT_EQ(got.bright[i], Gray(std::min(row[x] + 25, 255u))) << x << ", " << y;
            // Only the columns on either side of the step see it in the sharp luma. On the blurred
            // ramp column 6 would pass too: 3 * (64 - 16) = 144, and 144^2 = 20736 is above 20 *
            // 100.
            const bool edge = (x == 9 || x == 10) && y > 0 && y < 9;
            ASSERT_EQ(got.edge[i], edge ? 255 : 0) << x << ", " << y;
        }
    }
}

TEST_F(PencilSketch2, AnEdgeIsASquaredGradientAboveDegreeTimes100AndKeepsTheLow8BitsOfItsIntensity) {
    // Luma 16 beside 235: gx = 3 * 219 = 657, and 657^2 = 431649. Luma 16 beside 26 (tone 12):
    // gx = 30, whose square 900 is not above 9 * 100.
    const struct Case {
        uint32_t right;
        int degree, intensity;
        // 431649 is above 4316 * 100 = 431600 but not above 431700. Intensity 300 is stored as 300
        // - 256 = 44, -1 as 255, and 256 as 0, which reads the same as no edge.
        uint8_t atEdge;
    } cases[] = {{255, 4316, 255, 255}, {255, 4317, 255, 0}, {12, 8, 255, 255}, {12, 9, 255, 0},
                 {255, 0, 300, 44},     {255, 0, -1, 255},   {255, 0, 256, 0}};
    for (const Case& c : cases) {
        const Layers got = Sketch(vexlor(), 20, 10, Split(0, c.right), c.degree, c.intensity);
        EXPECT_EQ(got.edge[5 * 20 + 9], c.atEdge) << c.degree << ", " << c.intensity;
        EXPECT_EQ(got.edge[5 * 20 + 10], c.atEdge) << c.degree << ", " << c.intensity;
        // Column 8 has only flat neighbours, so its gradient is 0. In the cases of degree 0 this
        // also checks that the comparison is strict, since 0 is not above 0.
        EXPECT_EQ(got.edge[5 * 20 + 8], 0) << c.degree << ", " << c.intensity;
    }
}

TEST_F(PencilSketch2, TheOutermostRowsAndColumnsAreNeverEdges) {
    // A negative threshold makes every inner pixel an edge.
    const int width = 23, height = 17;
    // Degree -1 puts the threshold at -100, which even a squared gradient of 0 exceeds, so the
    // noise cannot leave gaps among the inner pixels.
    const Plane edge = Sketch(vexlor(), width, height, testing::NoiseFrame(width, height), -1, 77).edge;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const bool inner = x > 0 && y > 0 && x < width - 1 && y < height - 1;
            ASSERT_EQ(edge[std::size_t(y) * width + x], inner ? 77 : 0) << x << ", " << y;
        }
}

TEST_F(PencilSketch2, TheLayersAreGrayWithByte3ClearedForAnyFrame) {
    const Layers got = Sketch(vexlor(), 31, 19, testing::NoiseFrame(31, 19, 5));
    // Rebuilding the pixel from its low byte checks in one comparison that the three colour bytes
    // agree and byte 3 is clear.
    for (const Pixels* layer : {&got.gray, &got.bright})
        for (const uint32_t pixel : *layer) ASSERT_EQ(pixel, Gray(pixel & 0xFF)) << std::hex << pixel;
}

TEST_F(PencilSketch2, AllThreeLayersAreWrittenWhateverBCopyToHost) {
    const Pixels frame = testing::NoiseFrame(40, 30, 9);
    const Layers expected = Sketch(vexlor(), 40, 30, frame);
    for (const uint8_t copy : {0, 1, 2, 255}) {
        for (const bool onDevice : {false, true}) {
            // 20 and 255 repeat Sketch's defaults only to reach the options argument; they must
            // match the call that made `expected`.
            const Layers got = Sketch(vexlor(), 40, 30, frame, 20, 255, {.onDevice = onDevice, .bCopyToHost = copy});
            EXPECT_TRUE(got == expected) << "bCopyToHost " << int(copy) << (onDevice ? ", device" : ", host");
        }
    }
}

TEST_F(PencilSketch2, AMissingHostOutputFailsTheCallAndNothingIsWritten) {
    const Pixels frame = testing::NoiseFrame(8, 8);
    enum Missing { kBright, kGray, kEdge };
    for (const Missing missing : {kBright, kGray, kEdge}) {
        // Fresh layers for each case, so the two outputs that were supplied show whether the call
        // wrote anything before it failed.
        Layers got = Untouched(frame.size());
        const PencilSketch2Params params{20, 255, missing == kEdge ? nullptr : got.edge.data(),
                                         missing == kGray ? nullptr : got.gray.data()};
        // The arguments are built by hand because Sketch supplies all three outputs.
        const FrameArguments arguments{.nWidth = 8, .nHeight = 8, .pSrc = frame.data(),
                                       .pDst = missing == kBright ? nullptr : got.bright.data(), .bCopyToHost = 1};
        EXPECT_EQ(methods::PencilSketch2(vexlor(), arguments, params), E_FAIL) << missing;
        EXPECT_TRUE(got == Untouched(frame.size())) << missing;
    }
}

TEST_F(PencilSketch2, TheCallAllocatesTheScratchBuffersTwoFramesAndTwoPlanes) {
    device::testing::StartAllocationLog();
    Sketch(vexlor(), 20, 10, Split());
    // A 20 x 10 frame is 800 bytes and a plane 200, logged as 1024 and 256. The comparison covers
    // the order of the allocations as well as their sizes.
    EXPECT_EQ(device::testing::TakeAllocationLog(), (std::vector<std::size_t>{1024, 1024, 1024, 1024, 1024, 256, 256}));
}

}  // namespace
}  // namespace vexlor
