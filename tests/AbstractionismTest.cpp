// The abstractionism effect: worked numbers for each stage, the whole chain against its definition,
// and every way a frame can come in and go out.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

#include "TestSupport.h"
#include "frame/ColorConversion.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using testing::Rgb;

struct Outcome {
    Pixels host;           // pDst after the call
    Pixels handedOut;      // the frame at *ppDevDst
    bool inPlace = false;  // *ppDevDst is the caller's device frame
    Pixels callersFrame;   // the caller's device frame after the call (device input only)
};

// One call of Abstractionism; the defaults leave an RGB host frame unchanged but for byte 3.
struct AbstractionismCall {
    int width, height;
    Pixels frame;
    float scale = 0.0f;
    int radius = 0;
    int quantization = 1;
    uint8_t bRGB = 1;
    bool onDevice = false;

    HRESULT Call(IVexlor& vexlor, Pixels& out, uint32_t** result, uint8_t bCopyToHost, uint32_t* device) const {
        return vexlor.Abstractionism(width, height, device != nullptr ? nullptr : frame.data(), out.data(), scale,
                                     radius, quantization, bRGB, device, result, bCopyToHost);
    }

    Outcome Run(IVexlor& vexlor, uint8_t bCopyToHost = 1) const {
        Outcome outcome;
        outcome.host = testing::Untouched(frame.size());
        std::unique_ptr<testing::DeviceFrame> device;
        if (onDevice) device = std::make_unique<testing::DeviceFrame>(frame);
        uint32_t* result = nullptr;
        EXPECT_EQ(Call(vexlor, outcome.host, &result, bCopyToHost, device ? device->get() : nullptr), S_OK);
        if (result == nullptr) {
            ADD_FAILURE() << "no device result";
            return outcome;
        }
        outcome.handedOut = testing::Download(result, frame.size());
        if (device) {
            outcome.inPlace = result == device->get();
            outcome.callersFrame = testing::Download(device->get(), frame.size());
        }
        return outcome;
    }

    Pixels Host(IVexlor& vexlor) const {
        const Outcome outcome = Run(vexlor);
        EXPECT_EQ(outcome.host, outcome.handedOut);
        return outcome.host;
    }
};

// One pass of the box blur by its definition: the truncated mean of the window that exists.
Pixels BlurPass(const Pixels& frame, int width, int height, int radius, bool alongRows) {
    Pixels out(frame.size());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int at = alongRows ? x : y, length = alongRows ? width : height;
            uint32_t sums[3] = {}, count = 0;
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
Pixels Reference(const AbstractionismCall& c) {
    const int w = c.width, h = c.height;
    const int radius = std::min<int64_t>(c.radius, (std::min(w, h) - 1) / 2);
    Pixels quantized = BlurPass(BlurPass(c.frame, w, h, radius, true), w, h, radius, false);
    std::vector<int> luma(quantized.size());
    for (std::size_t i = 0; i < quantized.size(); ++i) {
        const uchar4 p = Unpack(quantized[i]);
        const int q = c.quantization;
        quantized[i] = Pack(p.x / q * q, p.y / q * q, p.z / q * q);
        luma[i] = Luma(p.x / q * q, p.y / q * q, p.z / q * q);
    }
    Pixels out = quantized;
    for (int y = 1; y < h - 1; ++y) {
        for (int x = 1; x < w - 1; ++x) {
            const int relief = std::clamp(luma[(y + 1) * w + x - 1] - luma[(y - 1) * w + x + 1] + 128, 0, 255);
            const int k = static_cast<int>(c.scale * static_cast<float>(relief - 128));
            const uchar4 p = Unpack(quantized[y * w + x]);
            out[y * w + x] = Pack(ClampToByte(p.x + k), ClampToByte(p.y + k), ClampToByte(p.z + k));
        }
    }
    return out;
}

Pixels Converted(const Pixels& frame, uint32_t (*convert)(uchar4)) {
    Pixels out(frame.size());
    std::transform(frame.begin(), frame.end(), out.begin(),
                   [convert](uint32_t pixel) { return convert(Unpack(pixel)); });
    return out;
}

// A 3 x 3 frame of gray 128 with the given pixels on the diagonal through the centre.
Pixels Diagonal(uint32_t lowerLeft, uint32_t centre, uint32_t upperRight) {
    Pixels frame(9, Gray(128));
    frame[6] = lowerLeft, frame[4] = centre, frame[2] = upperRight;
    return frame;
}

Pixels WithCentre(Pixels frame, uint32_t centre) {
    frame[4] = centre;
    return frame;
}

class Abstractionism : public testing::EffectTest {};

TEST_F(Abstractionism, WorkedNumbersOfEachStage) {
    // Luma: black 16, white 235, gray 100 gives 102, gray 50 gives 59.
    const Pixels dark = Diagonal(Gray(0), Rgb(100, 50, 30), Gray(255));
    const Pixels bright = Diagonal(Gray(255), Rgb(200, 250, 30), Gray(0));
    const Pixels middle = Diagonal(Gray(100), Gray(100), Gray(50));  // relief 171
    const Pixels spot =
        testing::MakeFrame(3, 3, [](int x, int y) { return Gray(x == 1 && y == 1 ? 90 : 0) | 0xFF000000; });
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
        const AbstractionismCall call{c.width, c.height, c.frame, c.scale, c.radius, c.quantization};
        EXPECT_EQ(call.Host(vexlor()), c.expected) << c.what;
    }
}

TEST_F(Abstractionism, TheWholeChainMatchesItsDefinition) {
    const Pixels frame = testing::NoiseFrame(37, 23, 5);
    const struct {
        int radius, quantization;
        float scale;
    } cases[] = {
        {0, 1, 0.0f}, {1, 1, 1.0f}, {3, 7, 0.37f}, {2, 64, -2.5f},
        {11, 5, 1.0f},  // the widest radius 23 rows allow
        {40, 3, 4.0f}, {1 << 30, 3, 0.8f}, {INT32_MAX, 255, 1.0f},
    };
    for (const auto& c : cases) {
        const AbstractionismCall call{37, 23, frame, c.scale, c.radius, c.quantization};
        EXPECT_EQ(call.Host(vexlor()), Reference(call))
            << "radius " << c.radius << ", quantization " << c.quantization << ", scale " << c.scale;
    }
}

TEST_F(Abstractionism, EveryPathGivesTheEffectInTheInputsFormat) {
    const int width = 29, height = 17;
    const Pixels rgb = testing::NoiseFrame(width, height, 9);
    const Pixels yuv = Converted(rgb, RgbToYuv);
    AbstractionismCall rgbCall{width, height, rgb, 0.7f, 2, 20};
    const Pixels rgbExpected = Reference(rgbCall);
    AbstractionismCall yuvCall = rgbCall;
    yuvCall.frame = Converted(yuv, YuvToRgb);
    const Pixels yuvExpected = Converted(Reference(yuvCall), RgbToYuv);
    for (const uint8_t bRGB : {1, 0, 2, 255}) {
        for (const bool onDevice : {false, true}) {
            AbstractionismCall call = rgbCall;
            call.bRGB = bRGB, call.onDevice = onDevice;
            if (bRGB != 1) call.frame = yuv;
            const Outcome got = call.Run(vexlor());
            const Pixels& expected = bRGB == 1 ? rgbExpected : yuvExpected;
            const std::string what = "bRGB " + std::to_string(bRGB) + (onDevice ? ", device" : ", host");
            EXPECT_EQ(got.host, expected) << what;
            EXPECT_EQ(got.handedOut, expected) << what;
            if (!onDevice) continue;
            // An RGB device frame is processed in place; a YUV one is only read.
            EXPECT_EQ(got.inPlace, bRGB == 1) << what;
            EXPECT_EQ(got.callersFrame, bRGB == 1 ? expected : yuv) << what;
        }
    }
}

TEST_F(Abstractionism, ACopyFlagOtherThanOneLeavesTheHostFrameUntouched) {
    const Pixels frame = testing::NoiseFrame(21, 13, 4);
    for (const uint8_t bRGB : {1, 0}) {
        for (const bool onDevice : {false, true}) {
            AbstractionismCall call{21, 13, frame, 1.2f, 3, 9, bRGB, onDevice};
            const Pixels expected = call.Run(vexlor()).handedOut;
            for (const uint8_t bCopyToHost : {0, 2, 255}) {
                const Outcome got = call.Run(vexlor(), bCopyToHost);
                EXPECT_EQ(got.host, testing::Untouched(frame.size())) << int(bCopyToHost);
                EXPECT_EQ(got.handedOut, expected) << int(bCopyToHost);
            }
        }
    }
}

TEST_F(Abstractionism, AFrameWithNoPixelsSucceedsWithNoWork) {
    uint32_t pixel = 0xA5A5A5A5;
    for (const auto& [width, height] : {std::pair{0, 0}, {0, 5}, {7, 0}}) {
        for (const uint8_t bRGB : {1, 0}) {
            uint32_t* result = nullptr;
            EXPECT_EQ(vexlor().Abstractionism(width, height, &pixel, &pixel, 1.0f, 3, 8, bRGB, nullptr, &result, 1),
                      S_OK)
                << width << " x " << height;
            EXPECT_EQ(pixel, 0xA5A5A5A5u);
        }
    }
}

// A call that fails must leave the host frame, the caller's device frame and ppDevDst as they
// were, from a host frame and from a device frame; `failingAllocation` is armed before each call.
void ExpectNothingWritten(IVexlor& vexlor, const AbstractionismCall& call, const std::string& what,
                          int failingAllocation = 0) {
    const testing::DeviceFrame device(call.frame);
    for (const bool onDevice : {false, true}) {
        Pixels out = testing::Untouched(call.frame.size());
        uint32_t* result = nullptr;
        device::testing::FailAllocation(failingAllocation);
        EXPECT_EQ(call.Call(vexlor, out, &result, 1, onDevice ? device.get() : nullptr), E_FAIL) << what;
        EXPECT_EQ(out, testing::Untouched(call.frame.size())) << what;
        EXPECT_EQ(result, nullptr) << what;
    }
    EXPECT_EQ(testing::Download(device.get(), call.frame.size()), call.frame) << what;
}

TEST_F(Abstractionism, AStepBelowOneOrANegativeRadiusIsRefused) {
    const Pixels frame = testing::NoiseFrame(9, 7);
    const struct {
        int radius, quantization;
    } cases[] = {{0, 0}, {2, -3}, {-1, 1}, {INT32_MIN, 16}, {3, INT32_MIN}};
    for (const auto& c : cases) {
        const AbstractionismCall call{9, 7, frame, 1.0f, c.radius, c.quantization};
        ExpectNothingWritten(vexlor(), call,
                             "radius " + std::to_string(c.radius) + ", quantization " + std::to_string(c.quantization));
    }
}

TEST_F(Abstractionism, AFailedPlaneAllocationFailsTheCallAndWritesNothing) {
    const AbstractionismCall call{9, 7, testing::NoiseFrame(9, 7), 1.0f, 1, 8};
    // The three scratch buffers come first, then the luma plane and the relief plane.
    for (const int k : {4, 5}) ExpectNothingWritten(vexlor(), call, "allocation " + std::to_string(k), k);
}

TEST_F(Abstractionism, AFailedLaunchFailsTheCallAndWritesNothing) {
    const AbstractionismCall call{9, 7, testing::NoiseFrame(9, 7), 1.0f, 1, 8};
    device::testing::FailLaunches(true);
    ExpectNothingWritten(vexlor(), call, "every launch failing");
    device::testing::FailLaunches(false);
}

}  // namespace
}  // namespace vexlor
