// The bloom effect: the bright pass, the streaks, the merge, and the input it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "EffectCalls.h"
#include "runtime/Device.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;

// The tables of one bloom call. The taps are x, y pairs, light-major; kernelNumber is the number
// of weights, and an empty table is given as null.
struct Streaks {
    std::vector<int32_t> taps;
    std::vector<float> weights;
    int lights = 1;
    uint32_t referenceWidth = 1;

    testing::BoundCall Bound() const {
        return testing::Bind(methods::Bloom, BloomParams{.nReferenceWidth = referenceWidth,
                                                          .pKernelPos = taps.empty() ? nullptr : taps.data(),
                                                          .pWeight = weights.empty() ? nullptr : weights.data(),
                                                          .kernelNumber = static_cast<uint8_t>(weights.size()),
                                                          .lightNumber = static_cast<uint16_t>(lights)});
    }
};

// The host result; the tables must hold an x, y pair for every tap of every light.
Pixels Bloomed(IVexlor& vexlor, int width, int height, const Pixels& frame, const Streaks& streaks) {
    EXPECT_EQ(streaks.taps.size(), 2 * streaks.weights.size() * streaks.lights) << "an x, y pair for every tap";
    return testing::HostResult(vexlor, streaks.Bound(), width, height, frame);
}

class Bloom : public testing::EffectTest {};

struct BrightCase {
    uint32_t in, bright;
};

TEST_F(Bloom, TheBrightPassKeepsOnlyWhatLiesAbove172) {
    // Pixel 1 (black) reads pixel 0's bright value through one tap; pixel 0's tap clamps to
    // itself, so it adds its bright value twice.
    const BrightCase cases[] = {{0, 0}, {172, 0}, {173, 1}, {200, 33}, {230, 63}, {254, 83}, {255, 84}};
    for (const BrightCase& c : cases) {
        const Pixels frame = {Pack(c.in, 0, 0, 0xFF), Pack(0, 0, 0), Pack(0, c.in, c.in), Pack(0, 0, 0)};
        const uint32_t own = std::min(255u, c.in + 2 * c.bright);
        const Pixels expected = {Pack(own, 0, 0), Pack(c.bright, 0, 0), Pack(0, own, own), Pack(0, c.bright, c.bright)};
        EXPECT_EQ(Bloomed(vexlor(), 2, 2, frame, {{-1, 0}, {1.0f}, 1, 2}), expected) << "byte " << c.in;
    }
}

TEST_F(Bloom, WithoutLightsOrTapsEachByteGainsOnlyItsOwnBrightValue) {
    const Pixels frame = {Pack(172, 173, 255, 0xFF), Pack(200, 230, 0)};
    const Pixels expected = {Pack(172, 174, 255), Pack(233, 255, 0)};
    // No taps per light: no table is read, and both may be null.
    EXPECT_EQ(Bloomed(vexlor(), 2, 1, frame, {{}, {}, 3, 1}), expected) << "kernelNumber 0";
    // No light: the tap table is empty and may be null; the weights are still read.
    EXPECT_EQ(Bloomed(vexlor(), 2, 1, frame, {{}, {1, 1, 1}, 0, 1}), expected) << "lightNumber 0";
}

TEST_F(Bloom, AFrameAtOrBelow172ComesBackUnchangedWithByte3Cleared) {
    Pixels frame = testing::NoiseFrame(23, 11);
    for (uint32_t& pixel : frame) pixel = Pack(pixel % 173, (pixel >> 8) % 173, (pixel >> 16) % 173, pixel >> 24);
    EXPECT_EQ(Bloomed(vexlor(), 23, 11, frame, {{3, 0, 6, 1, -2, -5, 0, 9}, {0.7f, 0.4f}, 2, 23}),
              testing::WithoutAlpha(frame));
}

struct StreakCase {
    const char* what;
    std::vector<int32_t> taps;
    std::vector<float> weights;
    int lights;
    uint32_t expected;  // at pixel 2 of the row 255 0 0 0, whose bright values are 84 0 0 0
};

TEST_F(Bloom, TapsAreWeightedAndAveragedOverTheTapsOfOneLight) {
    const StreakCase cases[] = {
        {"one tap on the white pixel", {-2, 0}, {1}, 1, 84},
        {"half the weight", {-2, 0}, {0.5f}, 1, 42},
        {"a tap off the white pixel halves the mean", {-2, 0, -1, 0}, {1, 1}, 1, 42},
        {"a second light adds, it is not averaged", {-2, 0, -1, 0, -2, 0, -1, 0}, {1, 1}, 2, 84},
        {"weights above 1", {-2, 0}, {2}, 1, 168},
        {"a negative sum becomes 0 at every tap", {-2, 0, -2, 0}, {-1, 1}, 1, 42},
        // A sum of 2^32 or more saturates, and 65536 times it wraps to 2^32 - 65536.
        {"a sum past 32 bits saturates", {-2, 0}, {1e10f}, 1, 255},
        {"an infinite weight saturates", {-2, 0}, {INFINITY}, 1, 255},
    };
    const Pixels frame = {Gray(255), Gray(0), Gray(0), Gray(0)};
    for (const StreakCase& c : cases) {
        EXPECT_EQ(Bloomed(vexlor(), 4, 1, frame, {c.taps, c.weights, c.lights, 4})[2], Gray(c.expected)) << c.what;
    }
}

struct EdgeCase {
    const char* what;
    int width, height;
    Pixels frame;
    int dx, dy;
    Pixels expected;
};

TEST_F(Bloom, TapsPastAnEdgeReadTheNearestEdgePixel) {
    // White pixels (bright value 84) in black frames.
    const uint32_t w = Gray(255), b = Gray(84), o = Gray(0);
    const Pixels corner = {w, o, o, o, o, o, o, o, o};
    const EdgeCase cases[] = {
        {"up and left of every pixel: the corner", 3, 3, corner, -10, -10, {w, b, b, b, b, b, b, b, b}},
        {"left: the first column", 3, 3, corner, -10, 0, {w, b, b, o, o, o, o, o, o}},
        {"up: the first row", 3, 3, corner, 0, -10, {w, o, o, b, o, o, b, o, o}},
        {"down and right: the far corner", 3, 3, corner, 10, 10, {w, o, o, o, o, o, o, o, o}},
        {"one past the right edge: the last column, not the next row", 3, 2, {o, o, o, w, o, o}, 1, 0,
         {o, o, o, w, o, o}},
    };
    for (const EdgeCase& c : cases) {
        EXPECT_EQ(Bloomed(vexlor(), c.width, c.height, c.frame, {{c.dx, c.dy}, {1}, 1, uint32_t(c.width)}),
                  c.expected)
            << c.what;
    }
}

struct ScaleCase {
    uint32_t referenceWidth;
    Pixels expected;
};

TEST_F(Bloom, TapOffsetsStretchByTheWholeRatioOfWidthToReferenceWidth) {
    // One tap one pixel to the left, on the row 255 0 0 0.
    const uint32_t w = Gray(255), b = Gray(84), o = Gray(0);
    const ScaleCase cases[] = {
        {4, {w, b, o, o}},
        {3, {w, b, o, o}},        // 4 / 3 = 1
        {2, {w, b, b, o}},        // scale 2
        {5, {w, o, o, o}},        // scale 0: every tap reads the pixel itself
        {0xFFFFFFFF, {w, o, o, o}},
    };
    const Pixels frame = {w, o, o, o};
    for (const ScaleCase& c : cases) {
        EXPECT_EQ(Bloomed(vexlor(), 4, 1, frame, {{-1, 0}, {1}, 1, c.referenceWidth}), c.expected)
            << "reference width " << c.referenceWidth;
    }
}

TEST_F(Bloom, TheTapCounterWrapsAt65536) {
    // 258 lights of 255 taps: taps 65536 and on read table entries 0, 1, ... again. Entries 0..253
    // reach the white pixel, so they count twice: 508 taps of 84, times 65536 / 255 = 257, >> 16.
    const int lights = 258, kernelNumber = 255;
    Streaks streaks{std::vector<int32_t>(2 * lights * kernelNumber, 0), std::vector<float>(kernelNumber, 1.0f), lights,
                    2};
    for (int entry = 0; entry < 254; ++entry) streaks.taps[2 * entry] = -1;
    EXPECT_EQ(Bloomed(vexlor(), 2, 1, {Gray(255), Gray(0)}, streaks)[1], Gray((257 * 508 * 84) >> 16));
}

TEST_F(Bloom, TapsRunARangeAtATimeGiveTheSumsOfOneRun) {
    // Where a block's loops over every tap would outlast a piece of a launch, the streaks run the
    // taps a range at a time and carry each pixel's sums: the ranges here start inside a light and
    // cross the tap counter's wrap, on the plain path and on the saturating one.
    const int width = 300, height = 7, lights = 300, kernelNumber = 230;  // 69000 taps
    const Pixels frame = testing::NoiseFrame(width, height, 3);
    Streaks streaks{std::vector<int32_t>(2 * lights * kernelNumber), std::vector<float>(kernelNumber), lights, 300};
    for (std::size_t k = 0; k < streaks.taps.size(); ++k) streaks.taps[k] = int32_t(k * 2654435761u % 41) - 20;
    for (int k = 0; k < kernelNumber; ++k) streaks.weights[std::size_t(k)] = float(k % 5) / 4.0f;
    Streaks saturating = streaks;
    saturating.weights[3] = -2.0f;
    for (const Streaks* call : {&streaks, &saturating}) {
        const Pixels whole = Bloomed(vexlor(), width, height, frame, *call);
        // A piece of 256 threads x 7001 taps: ranges of 7001 taps.
        device::testing::LimitPieceWork(256 * 7001);
        const Pixels cut = Bloomed(vexlor(), width, height, frame, *call);
        device::testing::LimitPieceWork(0);
        EXPECT_EQ(cut, whole) << (call == &streaks ? "plain" : "saturating");
    }
}

// The effect as one thread per pixel works it out, every tap clamped to the frame on its own.
Pixels OnePixelAtATime(int width, int height, const Pixels& frame, const Streaks& streaks) {
    auto bright = [](uint32_t byte) {
        const float level = float(byte) / 255.0f * 2.2222223f, spread = level / 0.8f / 0.8f;
        const float z = std::max(level * (spread + 1.0f) - 5.0f, 0.0f);
        return uint32_t(z / (z + 10.0f) * 255.0f);
    };
    auto truncated = [](float sum) { return sum > 0.0f ? (sum < 4294967296.0f ? uint32_t(sum) : UINT32_MAX) : 0u; };
    const uint32_t kernelNumber = uint32_t(streaks.weights.size());
    const uint32_t scale = uint16_t(uint32_t(width) / streaks.referenceWidth), reciprocal = 65536 / kernelNumber;
    auto clamp = [](uint32_t position, int length) { return std::clamp(int32_t(position), 0, length - 1); };
    Pixels result(frame.size());
    for (int i = 0; i < width * height; ++i) {
        const int row = i / width, col = i % width;
        uint32_t sums[3] = {0, 0, 0};
        uint16_t p = 0;
        for (int t = 0; t < streaks.lights * int(kernelNumber); ++t, ++p) {
            const uint32_t x = clamp(uint32_t(streaks.taps[2 * p]) * scale + uint32_t(col), width);
            const uint32_t y = clamp(uint32_t(streaks.taps[2 * p + 1]) * scale + uint32_t(row), height);
            for (int c = 0; c < 3; ++c) {
                const float h = float(bright(frame[y * width + x] >> (8 * c) & 0xFF));
                sums[c] = truncated(float(sums[c]) + h * streaks.weights[t % kernelNumber]);
            }
        }
        uint32_t bytes[3];
        for (int c = 0; c < 3; ++c) {
            const uint32_t own = frame[i] >> (8 * c) & 0xFF;
            bytes[c] = std::min(255u, own + bright(own) + ((reciprocal * sums[c]) >> 16));
        }
        result[i] = Pack(bytes[0], bytes[1], bytes[2]);
    }
    return result;
}

struct ReachCase {
    const char* what;
    int width, height;
    uint32_t referenceWidth;
    int reachX, reachY, lights;
};

TEST_F(Bloom, PixelsWhoseTapsStayInsideTheFrameGiveWhatClampingEveryTapGives) {
    // Rows of 16 lanes read their taps as runs where every tap stays inside the frame, and clamp
    // them elsewhere; the taps here reach exactly as far as the frame allows some of the rows.
    const ReachCase cases[] = {
        {"runs in the middle, clamps at the edges", 64, 40, 64, 16, 9, 3},
        {"rows of lanes across two rows of pixels", 70, 23, 70, 5, 3, 2},
        {"offsets scaled by 2", 96, 30, 48, 8, 4, 2},
        {"more than 65536 taps: every place clamps", 32, 3, 32, 20, 2, 258},
    };
    for (const ReachCase& c : cases) {
        const int kernelNumber = c.lights > 200 ? 255 : 7;
        Streaks streaks{{}, {}, c.lights, c.referenceWidth};
        for (int k = 0; k < kernelNumber; ++k) streaks.weights.push_back(0.15f + 0.37f * float(k % 4));
        for (int t = 0; t < c.lights * kernelNumber; ++t) {
            // The first two taps of a light reach furthest, one to each side.
            const int side = t % 2 == 0 ? 1 : -1;
            const bool inner = t % kernelNumber > 1;
            streaks.taps.push_back(inner ? int32_t(t * 7 % (2 * c.reachX + 1)) - c.reachX : side * c.reachX);
            streaks.taps.push_back(inner ? int32_t(t * 5 % (2 * c.reachY + 1)) - c.reachY : -side * c.reachY);
        }
        const Pixels frame = testing::NoiseFrame(c.width, c.height, 5);
        Streaks saturating = streaks;
        saturating.weights[2] = -3.0f;
        for (const Streaks* call : {&streaks, &saturating}) {
            EXPECT_EQ(Bloomed(vexlor(), c.width, c.height, frame, *call),
                      OnePixelAtATime(c.width, c.height, frame, *call))
                << c.what << (call == &streaks ? ", plain" : ", saturating");
        }
    }
}

TEST_F(Bloom, BadInputIsRejectedBeforeAnythingIsWritten) {
    const Pixels frame = testing::NoiseFrame(4, 4);
    const std::vector<int32_t> taps = {1, 0};
    const std::vector<float> weights = {1};
    const struct {
        const char* what;
        BloomParams params;
    } cases[] = {
        {"reference width 0", {0, taps.data(), weights.data(), 1, 1}},
        {"no tap table for taps to read", {4, nullptr, weights.data(), 1, 1}},
        {"no weight table for taps to read", {4, taps.data(), nullptr, 1, 1}},
        {"no weight table with no light", {4, nullptr, nullptr, 2, 0}},
    };
    for (const auto& c : cases)
        testing::ExpectFailsWritingNothing(vexlor(), testing::Bind(methods::Bloom, c.params), 4, 4, frame, c.what);
}

}  // namespace
}  // namespace vexlor
