// The bloom effect: the bright pass, the streaks, the merge, bad input and every way a frame can
// come in.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;

// One call of Bloom. The taps are x, y pairs, light-major; kernelNumber is the number of weights.
struct BloomCall {
    int width, height;
    Pixels frame;
    std::vector<int32_t> taps;
    std::vector<float> weights;
    int lights = 1;
    uint32_t referenceWidth = 1;

    // The host result, checked against the device result and against the same call on the frame
    // given on the device, which stays as it was.
    Pixels Run(IVexlor& vexlor) const {
        Pixels out = testing::Untouched(frame.size());
        uint32_t* result = nullptr;
        EXPECT_EQ(Call(vexlor, frame.data(), out.data(), nullptr, &result, 1), S_OK);
        EXPECT_NE(result, nullptr);
        if (result != nullptr) {
            EXPECT_EQ(testing::Download(result, frame.size()), out);
        }
        const testing::DeviceFrame device(frame);
        Pixels fromDevice = testing::Untouched(frame.size());
        EXPECT_EQ(Call(vexlor, nullptr, fromDevice.data(), device.get(), &result, 1), S_OK);
        EXPECT_EQ(fromDevice, out) << "a frame given on the device";
        EXPECT_EQ(testing::Download(device.get(), frame.size()), frame) << "the device frame is only read";
        return out;
    }

    HRESULT Call(IVexlor& vexlor, const uint32_t* pSrc, uint32_t* pDst, uint32_t* pDevSrc, uint32_t** ppDevDst,
                 uint8_t bCopyToHost) const {
        EXPECT_EQ(taps.size(), 2 * weights.size() * lights) << "an x, y pair for every tap of every light";
        return vexlor.Bloom(width, height, pSrc, pDst, referenceWidth, 0, taps.empty() ? nullptr : taps.data(),
                            weights.empty() ? nullptr : weights.data(), static_cast<uint8_t>(weights.size()),
                            static_cast<uint16_t>(lights), pDevSrc, ppDevDst, bCopyToHost);
    }
};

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
        BloomCall call{2, 2, frame, {-1, 0}, {1.0f}, 1, 2};
        const uint32_t own = std::min(255u, c.in + 2 * c.bright);
        const Pixels expected = {Pack(own, 0, 0), Pack(c.bright, 0, 0), Pack(0, own, own), Pack(0, c.bright, c.bright)};
        EXPECT_EQ(call.Run(vexlor()), expected) << "byte " << c.in;
    }
}

TEST_F(Bloom, WithoutLightsOrTapsEachByteGainsOnlyItsOwnBrightValue) {
    const Pixels frame = {Pack(172, 173, 255, 0xFF), Pack(200, 230, 0)};
    const Pixels expected = {Pack(172, 174, 255), Pack(233, 255, 0)};
    // No taps per light: no table is read, and both may be null.
    EXPECT_EQ((BloomCall{2, 1, frame, {}, {}, 3, 1}.Run(vexlor())), expected) << "kernelNumber 0";
    // No light: the tap table is empty and may be null; the weights are still read.
    EXPECT_EQ((BloomCall{2, 1, frame, {}, {1, 1, 1}, 0, 1}.Run(vexlor())), expected) << "lightNumber 0";
}

TEST_F(Bloom, AFrameAtOrBelow172ComesBackUnchangedWithByte3Cleared) {
    Pixels frame = testing::NoiseFrame(23, 11);
    for (uint32_t& pixel : frame) pixel = Pack(pixel % 173, (pixel >> 8) % 173, (pixel >> 16) % 173, pixel >> 24);
    const BloomCall call{23, 11, frame, {3, 0, 6, 1, -2, -5, 0, 9}, {0.7f, 0.4f}, 2, 23};
    EXPECT_EQ(call.Run(vexlor()), testing::WithoutAlpha(frame));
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
    };
    const Pixels frame = {Gray(255), Gray(0), Gray(0), Gray(0)};
    for (const StreakCase& c : cases) {
        const BloomCall call{4, 1, frame, c.taps, c.weights, c.lights, 4};
        EXPECT_EQ(call.Run(vexlor())[2], Gray(c.expected)) << c.what;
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
        const BloomCall call{c.width, c.height, c.frame, {c.dx, c.dy}, {1}, 1, uint32_t(c.width)};
        EXPECT_EQ(call.Run(vexlor()), c.expected) << c.what;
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
        const BloomCall call{4, 1, frame, {-1, 0}, {1}, 1, c.referenceWidth};
        EXPECT_EQ(call.Run(vexlor()), c.expected) << "reference width " << c.referenceWidth;
    }
}

TEST_F(Bloom, TheTapCounterWrapsAt65536) {
    // 258 lights of 255 taps: taps 65536 and on read table entries 0, 1, ... again. Entries 0..253
    // reach the white pixel, so they count twice: 508 taps of 84, times 65536 / 255 = 257, >> 16.
    const int lights = 258, kernelNumber = 255;
    BloomCall call{2, 1, {Gray(255), Gray(0)}, std::vector<int32_t>(2 * lights * kernelNumber, 0),
                   std::vector<float>(kernelNumber, 1.0f), lights, 2};
    for (int entry = 0; entry < 254; ++entry) call.taps[2 * entry] = -1;
    EXPECT_EQ(call.Run(vexlor())[1], Gray((257 * 508 * 84) >> 16));
}

TEST_F(Bloom, WithoutCopyToHostPDstIsLeftAlone) {
    const Pixels frame = testing::NoiseFrame(12, 10);
    const BloomCall call{12, 10, frame, {2, 1, -3, 0, 0, 2, 1, -1}, {0.5f, 0.25f}, 2, 12};
    const Pixels expected = call.Run(vexlor());
    for (const uint8_t bCopyToHost : {0, 2, 255}) {
        Pixels out = testing::Untouched(frame.size());
        uint32_t* result = nullptr;
        ASSERT_EQ(call.Call(vexlor(), frame.data(), out.data(), nullptr, &result, bCopyToHost), S_OK);
        EXPECT_EQ(out, testing::Untouched(frame.size())) << "bCopyToHost " << int(bCopyToHost);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(testing::Download(result, frame.size()), expected);
    }
}

struct RejectCase {
    const char* what;
    BloomCall call;
    bool nullTaps, nullWeights;
};

TEST_F(Bloom, BadInputIsRejectedBeforeAnythingIsWritten) {
    const Pixels frame = testing::NoiseFrame(4, 4);
    const RejectCase cases[] = {
        {"reference width 0", {4, 4, frame, {1, 0}, {1}, 1, 0}, false, false},
        {"no tap table for taps to read", {4, 4, frame, {1, 0}, {1}, 1, 4}, true, false},
        {"no weight table for taps to read", {4, 4, frame, {1, 0}, {1}, 1, 4}, false, true},
        {"no weight table with no light", {4, 4, frame, {}, {1, 1}, 0, 4}, false, true},
    };
    for (const RejectCase& c : cases) {
        Pixels out = testing::Untouched(frame.size());
        uint32_t* result = nullptr;
        EXPECT_EQ(vexlor().Bloom(4, 4, frame.data(), out.data(), c.call.referenceWidth, 0,
                                 c.nullTaps ? nullptr : c.call.taps.data(),
                                 c.nullWeights ? nullptr : c.call.weights.data(),
                                 static_cast<uint8_t>(c.call.weights.size()), static_cast<uint16_t>(c.call.lights),
                                 nullptr, &result, 1),
                  E_FAIL)
            << c.what;
        EXPECT_EQ(out, testing::Untouched(frame.size())) << c.what;
        EXPECT_EQ(result, nullptr);
    }
}

TEST(BloomCommand, WritesAPicture) {
    const std::string output = ::testing::TempDir() + "vexlor-bloom-" + std::to_string(getpid()) + ".png";
    const std::string command = std::string(VEXLOR_CLI_PATH) + " bloom --streaks 6 --angle 30 " + output;
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    EXPECT_EQ(std::remove(output.c_str()), 0);
}

}  // namespace
}  // namespace vexlor
