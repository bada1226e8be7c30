// The abstractionism effect: worked numbers for each stage, the whole chain against its definition,
// and the parameters it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using testing::Rgb;

// The pixels lie row by row, so the pixel at x, y is frame[y * width + x]. The frame must hold
// width * height of them; nothing here checks it.
struct Picture {
    int width, height;
    Pixels frame;
};

testing::BoundCall Abstract(const AbstractionismParams& params) { return testing::Bind(methods::Abstractionism, params); }

// The result of an RGB host frame; scale 0, radius 0 and quantization 1 leave it unchanged but for
// byte 3.
Pixels Abstracted(IVexlor& vexlor, const Picture& picture, const AbstractionismParams& params) {
    return testing::HostResult(vexlor, Abstract(params), picture.width, picture.height, picture.frame);
}

// One pass of the box blur by its definition: the truncated mean of the window that exists.
Pixels BlurPass(const Pixels& frame, int width, int height, int radius, bool alongRows) {
    // The means go to a second frame because later windows still need the unblurred neighbours;
    // written in place, each mean would feed into the next.
    Pixels out(frame.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int at = alongRows ? x : y, length = alongRows ? width : height;
            uint32_t sums[3] = {}, count = 0;
            // The window is cut at the ends of the row or column, and count follows what is left,
            // so the edges are not darkened. In a row of 3 with radius 1, x 0 averages two pixels
            // and x 1 averages three. With a radius of 0 or more the pixel itself is in the
            // window, so count is at least 1.
            for (int p = std::max(0, at - radius); p <= std::min(length - 1, at + radius); ++p, ++count) {
                const uchar4 pixel = Unpack(frame[alongRows ? y * width + p : p * width + x]);
                sums[0] += pixel.x, sums[1] += pixel.y, sums[2] += pixel.z;
            }
            out[y * width + x] = Pack(sums[0] / count, sums[1] / count, sums[2] / count);
        }
    }
    return out;
}

// The RGB effect by its definition.
Pixels Reference(const Picture& picture, const AbstractionismParams& params) {
    const int w = picture.width, h = picture.height;
    // The widest window must fit the shorter side: for 37 x 23 the limit is (23 - 1) / 2 = 11, and
    // radius 40 or INT32_MAX gives the same frame as 11. Limiting it here also keeps at + radius
    // in BlurPass from overflowing.
    const int radius = std::min<int64_t>(params.blurRadius, (std::min(w, h) - 1) / 2);
    // Rows come first, then columns. Each pass truncates its means, so the exchanged order can
    // give other bytes.
    Pixels quantized = BlurPass(BlurPass(picture.frame, w, h, radius, true), w, h, radius, false);
    std::vector<int> luma(quantized.size());
    for (std::size_t i = 0; i < quantized.size(); ++i) {
        const uchar4 p = Unpack(quantized[i]);
        const int q = params.quantization;
        quantized[i] = Pack(p.x / q * q, p.y / q * q, p.z / q * q);
        // The luma is that of the quantized colour, not of the blurred one, so the relief sees
        // only the steps between quantized levels.
        luma[i] = Luma(p.x / q * q, p.y / q * q, p.z / q * q);
    }
    // Starting from the quantized frame gives the border its final value, since the loops below
    // visit interior pixels only. A side shorter than 3 leaves no interior at all.
    Pixels out = quantized;
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            // Relief is the lower left luma minus the upper right one, centred on 128. Lumas 102
            // and 59 give 171; 16 and 235 give -91, clamped to 0.
            const int relief = std::clamp(luma[(y + 1) * w + x - 1] - luma[(y - 1) * w + x + 1] + 128, 0, 255);
            // After the clamp the difference lies in -128..127, and the cast drops the fraction
            // toward zero: 43 * 1.5 = 64.5 adds 64, and 43 * -1.5 subtracts 64.
            const int k = static_cast<int>(params.fParamScale * static_cast<float>(relief - 128));
            const uchar4 p = Unpack(quantized[y * w + x]);
            // One signed offset moves all three channels, and each is clamped on its own: with
            // -64, the colour 100, 50, 30 becomes 36, 0, 0.
            out[y * w + x] = Pack(ClampToByte(p.x + k), ClampToByte(p.y + k), ClampToByte(p.z + k));
        }
    }
    return out;
}

// A 3 x 3 frame of gray 128 with the given pixels on the diagonal through the centre.
Pixels Diagonal(uint32_t lowerLeft, uint32_t centre, uint32_t upperRight) {
    Pixels frame(9, Gray(128));
    // Index 6 is x 0, y 2 and index 2 is x 2, y 0: the two pixels that the relief of the centre,
    // index 4, is taken from.
    frame[6] = lowerLeft, frame[4] = centre, frame[2] = upperRight;
    return frame;
}

// The frame is taken by value, so the input of a case stays as it was while its expected result is
// made from it.
Pixels WithCentre(Pixels frame, uint32_t centre) {
    frame[4] = centre;
    return frame;
}

class Abstractionism : public testing::EffectTest {};

TEST_F(Abstractionism, WorkedNumbersOfEachStage) {
    // Luma: black 16, white 235, gray 100 gives 102, gray 50 gives 59.
    const Pixels dark = Diagonal(Gray(0), Rgb(100, 50, 30), Gray(255));
    // Relief is 235 - 16 + 128 = 347, clamped to 255, so scale 0.5 adds 127 * 0.5 = 63.5, cut to
    // 63.
    const Pixels bright = Diagonal(Gray(255), Rgb(200, 250, 30), Gray(0));
    const Pixels middle = Diagonal(Gray(100), Gray(100), Gray(50));  // relief 171
    // With radius 1 the row pass turns the middle row into 45 30 45, the column pass then gives 22
    // at the corners, 15 at the sides and 10 in the centre. Step 4 lowers these to 20, 12 and 8.
    const Pixels spot =
        testing::MakeFrame(3, 3, [](int x, int y) { return Gray(x == 1 && y == 1 ? 90 : 0) | 0xFF000000; });
    // The expected frames are written out rather than taken from Reference, so they also hold
    // where the effect and Reference would share a mistake.
    const struct {
        const char* what;
        int width, height;
        Pixels frame;
        float scale;
        int radius, quantization;
        Pixels expected;
    } cases[] = {
        {"quantization 64 maps every channel to 0, 64, 128 or 192, and byte 3 is cleared", 4, 1,
         {Rgb(63, 64, 127) | 0xFF000000, Rgb(128, 191, 192), Rgb(255, 0, 1), Rgb(65, 129, 193)}, 5.0f, 0, 64,
         {Rgb(0, 64, 64), Rgb(128, 128, 192), Rgb(192, 0, 0), Rgb(64, 128, 192)}},
        {"quantization 1 with scale 0 gives the blurred frame", 3, 3, spot, 0.0f, 1, 1,
         {Gray(22), Gray(15), Gray(22), Gray(15), Gray(10), Gray(15), Gray(22), Gray(15), Gray(22)}},
        {"the blurred frame is quantized", 3, 3, spot, 0.0f, 1, 4,
         {Gray(20), Gray(12), Gray(20), Gray(12), Gray(8), Gray(12), Gray(20), Gray(12), Gray(20)}},
        {"relief 0 with scale 0.5 subtracts 64, clamped at 0; the border is unchanged", 3, 3, dark, 0.5f, 0, 1,
         WithCentre(dark, Rgb(36, 0, 0))},
        {"relief 255 with scale 0.5 adds 63, clamped at 255", 3, 3, bright, 0.5f, 0, 1,
         WithCentre(bright, Rgb(255, 255, 93))},
        {"relief 171 with scale 1.5 adds 64", 3, 3, middle, 1.5f, 0, 1, WithCentre(middle, Gray(164))},
        {"the scaled relief truncates toward zero: -64.5 subtracts 64", 3, 3, middle, -1.5f, 0, 1,
         WithCentre(middle, Gray(36))},
        {"a frame one pixel wide has no interior and no relief", 1, 4, {Gray(0), Gray(255), Gray(0), Gray(255)},
         100.0f, 0, 1, {Gray(0), Gray(255), Gray(0), Gray(255)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Abstracted(vexlor(), {c.width, c.height, c.frame}, {c.scale, c.radius, c.quantization}), c.expected)
            << c.what;
    }
}

TEST_F(Abstractionism, TheWholeChainMatchesItsDefinition) {
    // The sides differ, so exchanged rows and columns would show in the result.
    const Picture picture{37, 23, testing::NoiseFrame(37, 23, 5)};
    const AbstractionismParams cases[] = {
        {.fParamScale = 0.0f, .blurRadius = 0, .quantization = 1},
        {.fParamScale = 1.0f, .blurRadius = 1, .quantization = 1},
        {.fParamScale = 0.37f, .blurRadius = 3, .quantization = 7},
        {.fParamScale = -2.5f, .blurRadius = 2, .quantization = 64},
        {.fParamScale = 1.0f, .blurRadius = 11, .quantization = 5},  // the widest radius 23 rows allow
        {.fParamScale = 4.0f, .blurRadius = 40, .quantization = 3},
        {.fParamScale = 0.8f, .blurRadius = 1 << 30, .quantization = 3},
        {.fParamScale = 1.0f, .blurRadius = INT32_MAX, .quantization = 255},
    };
    for (const AbstractionismParams& c : cases) {
        EXPECT_EQ(Abstracted(vexlor(), picture, c), Reference(picture, c))
            << "radius " << c.blurRadius << ", quantization " << c.quantization << ", scale " << c.fParamScale;
    }
}

TEST_F(Abstractionism, AStepBelowOneOrANegativeRadiusIsRefused) {
    const Pixels frame = testing::NoiseFrame(9, 7);
    // Each case has one value out of range and the other acceptable, so neither check can stand in
    // for the other.
    const struct {
        int radius, quantization;
    } cases[] = {{0, 0}, {2, -3}, {-1, 1}, {INT32_MIN, 16}, {3, INT32_MIN}};
    for (const auto& c : cases) {
        testing::ExpectFailsWritingNothing(vexlor(), Abstract({1.0f, c.radius, c.quantization}), 9, 7, frame,
                                           "radius " + std::to_string(c.radius) + ", quantization " +
                                               std::to_string(c.quantization));
    }
}

TEST_F(Abstractionism, AFailedPlaneAllocationFailsTheCallAndLeavesTheCallersDeviceFrameAlone) {
    // The three scratch buffers come first, then the luma plane and the relief plane; an RGB
    // device frame, which the effect processes in place, is still as it was.
    for (const int k : {4, 5}) {
        // Failing allocation 4 stops the call at the luma plane; failing 5 stops it at the relief
        // plane, when the luma plane is already held.
        testing::ExpectFailsWritingNothing(vexlor(), Abstract({1.0f, 1, 8}), 9, 7, testing::NoiseFrame(9, 7),
                                           "allocation " + std::to_string(k), {.failAllocation = k});
    }
}

}  // namespace
}  // namespace vexlor
