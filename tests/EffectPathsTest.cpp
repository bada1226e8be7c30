// The ways a frame comes into every method, checked alike for all 21: host and device input, the
// copy to the host asked for or not, RGB and YUV frames, a result taken as the next call's input
// and how long it is kept, frames with no pixels, and device operations that fail. Each effect's
// own test file holds only what is particular to it.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "DebuggerOutput.h"
#include "EffectCalls.h"
#include "kernels/ColorConversion.h"

namespace vexlor {
namespace {

using testing::Bind;
using testing::CallOptions;
using testing::Method;
using testing::Pixels;

constexpr int kWidth = 23, kHeight = 17;

// What a method does with an RGB frame that the caller gives on the device.
enum class DeviceInput {
    kProcessedInPlace,  // it is processed in place and handed back
    kOnlyRead,          // it is left as it is
    kOverwritten,       // it is used as a work buffer
};

struct PathCase {
    std::string name;
    Method method;
    DeviceInput deviceInput;
    // The call converts a YUV frame (bRGB other than 1) and works on it in RGB.
    bool worksInRgb = false;
    // The method writes its host outputs on every call and hands nothing out.
    bool writesHost = false;
    // The frame the method takes, when it is not kWidth x kHeight (a padded frame).
    std::size_t inputPixels = std::size_t(kWidth) * kHeight;
    // What a frame without pixels gives.
    HRESULT emptyFrame = S_OK;
};

void PrintTo(const PathCase& method, std::ostream* out) { *out << method.name; }

// Tables that live as long as the cases that point into them.
struct Tables {
    std::vector<int32_t> gaussianMask{1, 4, 6, 4, 1}, columnDivisors = std::vector<int32_t>(kWidth, 16),
                         rowDivisors = std::vector<int32_t>(kHeight, 16);
    std::vector<int32_t> scale{65536, 60000, 54000, 47000}, offset{0, 1, 1, 2};
    std::vector<int32_t> rays = [] {
        std::vector<int32_t> table(64);
        for (int k = 0; k < 64; ++k) table[k] = 65536 - 700 * k;
        return table;
    }();
    std::vector<int32_t> taps{1, 0, 3, 1};
    std::vector<float> weights{0.5f, 0.25f};
    std::vector<uint8_t> strokes = std::vector<uint8_t>(2 * (kWidth + kHeight) - 2, 9);
    std::vector<uint8_t> edges = std::vector<uint8_t>(kWidth * kHeight);
    Pixels gray = Pixels(kWidth * kHeight);
};

std::vector<PathCase> Cases() {
    static Tables tables;
    Tables& t = tables;
    const Region ellipse{3, 14, 19, 4, 1, 0.5f, 0};
    const Region box{2, 15, 20, 3, 0, 0.3f, 1};
    const ReplaceColorParams replace{81, 90, 239, 145, 54, 34, 30};
    const FishEyeParams lens{0.5f, 0.8f, 11, 8};
    using enum DeviceInput;
    return {
        {"GaussianBlur",
         Bind(methods::GaussianBlur, {2, t.gaussianMask.data(), t.columnDivisors.data(), t.rowDivisors.data()}),
         kOnlyRead, false, true, 32 * 32},
        {"RadialBlur", Bind(methods::RadialBlur, {4, t.scale.data(), t.scale.data(), t.offset.data(), 4}), kOnlyRead},
        {"LightRay", Bind(methods::LightRay, {8, 0.5f, 0.4f, t.rays.data(), t.rays.data()}), kOnlyRead, true},
        {"PenInk", Bind(methods::PenInk, {0.3f}), kOverwritten, true},
        {"Kaleidoscope", Bind(methods::Kaleidoscope, {0.7f, 3, 2, -1}), kOnlyRead},
        {"Abstractionism", Bind(methods::Abstractionism, {1.0f, 2, 32}), kProcessedInPlace, true},
        {"ColorEdge", Bind(methods::ColorEdge, {2}), kProcessedInPlace, true},
        {"ColorPainting", Bind(methods::ColorPainting, {1, 4, 1, 2, 80, 40, 5}), kProcessedInPlace, true, false,
         std::size_t(kWidth) * kHeight, E_FAIL},
        {"Bloom", Bind(methods::Bloom, {23, t.taps.data(), t.weights.data(), 2, 1}), kOnlyRead},
        {"Glow", Bind(methods::Glow, {2, 0.5f}), kOverwritten},
        {"ReplaceColor_RGB", Bind(methods::ReplaceColor_RGB, replace), kOnlyRead},
        {"ReplaceColor_YUV", Bind(methods::ReplaceColor_YUV, replace), kOnlyRead},
        {"PencilSketch", Bind(methods::PencilSketch, {2, 20, 60, 1, t.strokes.data()}), kOnlyRead, false, true},
        {"PencilSketch2", Bind(methods::PencilSketch2, {20, 192, t.edges.data(), t.gray.data()}), kOnlyRead, false,
         true},
        {"Woodcut_RGB", Bind(methods::Woodcut_RGB, {3.0f}), kOnlyRead},
        {"Woodcut_YUV", Bind(methods::Woodcut_YUV, {3.0f}), kOnlyRead},
        {"FishEye_NoInverse", Bind(methods::FishEye_NoInverse, lens), kOnlyRead},
        {"FishEye_Inverse", Bind(methods::FishEye_Inverse, lens), kOnlyRead},
        {"MoonLight", Bind(methods::MoonLight, {5, ellipse}), kOnlyRead, true},
        {"ChinesePainting", Bind(methods::ChinesePainting, {2}), kProcessedInPlace, true},
        {"Dreamy", Bind(methods::Dreamy, {2, box}), kOnlyRead, true},
    };
}

class EveryMethod : public testing::EffectTest, public ::testing::WithParamInterface<PathCase> {
protected:
    const PathCase& method() const { return GetParam(); }
    Pixels Frame(uint32_t seed = 3) const { return testing::NoiseFrame(int(method().inputPixels), 1, seed); }
    CallOptions Options(bool onDevice, uint8_t bRGB = 1, uint8_t bCopyToHost = 1) const {
        return {bRGB, onDevice, bCopyToHost, method().inputPixels};
    }
    testing::CallResult Call(const Pixels& frame, const CallOptions& options) {
        return testing::Call(vexlor(), method().method, kWidth, kHeight, frame, options);
    }
};

TEST_P(EveryMethod, AFrameFromTheDeviceGivesWhatTheSameFrameFromTheHostGives) {
    const Pixels frame = Frame();
    const testing::CallResult host = Call(frame, Options(false));
    ASSERT_EQ(host.code, S_OK);
    const testing::CallResult device = Call(frame, Options(true));
    ASSERT_EQ(device.code, S_OK);
    EXPECT_EQ(device.host, host.host);
    if (method().writesHost) {
        EXPECT_EQ(host.handedOut, nullptr) << "nothing is handed out";
    } else {
        ASSERT_NE(host.handedOut, nullptr);
        EXPECT_EQ(host.handedOutFrame, host.host) << "the host copy is the frame handed out";
        EXPECT_EQ(device.handedOutFrame, host.host);
    }
    switch (method().deviceInput) {
        case DeviceInput::kProcessedInPlace:
            EXPECT_TRUE(device.handedBackInput);
            break;
        case DeviceInput::kOnlyRead:
            EXPECT_FALSE(device.handedBackInput);
            EXPECT_EQ(device.deviceInput, frame) << "the caller's device frame is only read";
            break;
        case DeviceInput::kOverwritten:
            EXPECT_FALSE(device.handedBackInput);
            break;
    }
}

TEST_P(EveryMethod, WithoutTheCopyFlagTheHostOutputIsLeftAlone) {
    if (method().writesHost) GTEST_SKIP() << "writes its host outputs on every call";
    const Pixels frame = Frame();
    for (const CallOptions& path : testing::EveryPath(Options(false))) {
        // What the frame gives from the host, in either format.
        const Pixels expected =
            testing::Run(vexlor(), method().method, kWidth, kHeight, frame, Options(false, path.bRGB));
        for (const uint8_t bCopyToHost : {0, 2, 255}) {
            CallOptions quietPath = path;
            quietPath.bCopyToHost = bCopyToHost;
            const testing::CallResult quiet = Call(frame, quietPath);
            const std::string where = testing::Describe(path) + ", flag " + std::to_string(bCopyToHost);
            EXPECT_EQ(quiet.code, S_OK) << where;
            EXPECT_EQ(quiet.host, testing::Untouched(quiet.host.size())) << where;
            EXPECT_EQ(quiet.handedOutFrame, expected) << where;
        }
    }
}

TEST_P(EveryMethod, AMethodThatWritesItsHostOutputsWritesThemWhateverTheCopyFlagAndHandsNothingOut) {
    if (!method().writesHost) GTEST_SKIP() << "copies its result to the host when asked";
    const Pixels frame = Frame();
    const Pixels expected = testing::Run(vexlor(), method().method, kWidth, kHeight, frame, Options(false));
    for (const bool onDevice : {false, true}) {
        for (const uint8_t bCopyToHost : {0, 1, 2, 255}) {
            const std::size_t live = device::testing::LiveAllocations();
            const testing::CallResult run = Call(frame, Options(onDevice, 1, bCopyToHost));
            const std::string where =
                std::string(onDevice ? "device" : "host") + ", flag " + std::to_string(bCopyToHost);
            EXPECT_EQ(run.code, S_OK) << where;
            EXPECT_EQ(run.host, expected) << where;
            EXPECT_FALSE(run.stored) << where << ": ppDevDst is left as it was";
            EXPECT_EQ(device::testing::LiveAllocations(), live) << where << ": nothing is kept";
        }
    }
}

TEST_P(EveryMethod, AYuvFrameIsTheRgbResultOfItsConversionConvertedBack) {
    if (!method().worksInRgb) GTEST_SKIP() << "takes the frame as it is";
    const Pixels frame = Frame();
    Pixels rgb(frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i) rgb[i] = YuvToRgb(Unpack(frame[i]));
    Pixels expected = testing::Run(vexlor(), method().method, kWidth, kHeight, rgb, Options(false));
    for (uint32_t& pixel : expected) pixel = RgbToYuv(Unpack(pixel));
    for (const uint8_t bRGB : {0, 2, 255}) {
        for (const bool onDevice : {false, true}) {
            const testing::CallResult yuv = Call(frame, Options(onDevice, bRGB));
            const std::string from = std::string(onDevice ? "device" : "host") + ", bRGB " + std::to_string(bRGB);
            EXPECT_EQ(yuv.code, S_OK) << from;
            EXPECT_EQ(yuv.host, expected) << from;
            EXPECT_EQ(yuv.handedOutFrame, expected) << from;
            EXPECT_FALSE(yuv.handedBackInput) << from;
            if (onDevice) {
                EXPECT_EQ(yuv.deviceInput, frame) << from << ": a YUV device frame is only read";
            }
        }
    }
}

// The result handed out is kept by the object until the next call has finished: it can be that
// call's input, and then goes. One result is kept at a time.
TEST_P(EveryMethod, AResultHandedOutCanBeTheNextCallsInput) {
    if (method().writesHost) GTEST_SKIP() << "hands nothing out";
    const Pixels frame = Frame();
    for (const uint8_t bRGB : {1, 0}) {
        const std::string format = bRGB == 1 ? "RGB" : "YUV";
        const Pixels once = testing::Run(vexlor(), method().method, kWidth, kHeight, frame, Options(false, bRGB));
        const Pixels twice = testing::Run(vexlor(), method().method, kWidth, kHeight, once, Options(false, bRGB));

        Renew();
        const std::size_t live = device::testing::LiveAllocations();
        const testing::CallResult first = Call(frame, Options(false, bRGB));
        ASSERT_EQ(first.code, S_OK) << format;
        EXPECT_EQ(device::testing::LiveAllocations(), live + 1) << format << ": the result is kept";
        Pixels out = testing::Untouched(frame.size());
        uint32_t* result = nullptr;
        const FrameArguments chained{kWidth, kHeight, nullptr, out.data(), bRGB, first.handedOut, &result, 1};
        ASSERT_EQ(method().method(vexlor(), chained), S_OK) << format;
        EXPECT_EQ(out, twice) << format;
        EXPECT_EQ(testing::Download(result, frame.size()), twice) << format << ": the chained result stays valid";
        // Fish-eye and kaleidoscope keep their positions from the second call with the same frame
        // size and parameters on.
        const bool keepsPositions = method().name.rfind("FishEye", 0) == 0 || method().name == "Kaleidoscope";
        EXPECT_EQ(device::testing::LiveAllocations(), live + 1 + keepsPositions) << format << ": the first result went";
    }
}

TEST_P(EveryMethod, AFrameWithoutPixelsWritesNothing) {
    for (const auto& [width, height] : {std::pair{0, kHeight}, std::pair{kWidth, 0}, std::pair{0, 0}}) {
        for (const uint8_t bRGB : {1, 0}) {
            const Pixels frame = Frame();
            Pixels out = testing::Untouched(frame.size());
            uint32_t* result = nullptr;
            const FrameArguments empty{width, height, frame.data(), out.data(), bRGB, nullptr, &result, 1};
            const std::string where = std::to_string(width) + " x " + std::to_string(height) + ", bRGB " +
                                      std::to_string(bRGB);
            EXPECT_EQ(method().method(vexlor(), empty), method().emptyFrame) << where;
            if (!method().writesHost) {
                EXPECT_EQ(out, testing::Untouched(frame.size())) << where;
            }
            if (!method().writesHost && method().emptyFrame == S_OK) {
                EXPECT_NE(result, nullptr) << where << ": a result of no pixels is handed out";
            }
        }
    }
}

TEST_P(EveryMethod, AFailedScratchAllocationFailsTheCallWithNothingWritten) {
    const Pixels frame = Frame();
    for (const int k : {1, 2, 3}) {
        CallOptions options = Options(false);
        options.failAllocation = k;
        testing::ExpectFailsWritingNothing(vexlor(), method().method, kWidth, kHeight, frame,
                                           "allocation " + std::to_string(k), options);
    }
}

TEST_P(EveryMethod, AFailedLaunchFailsTheCallAndItsErrorGoesToTheDebuggerOutput) {
    const Pixels frame = Frame();
    // A first call outside the captures: AddressSanitizer notes its first fiber switch on stderr
    // once per process, and that note is not the library's.
    ASSERT_EQ(Call(frame, Options(false)).code, S_OK);
    for (const CallOptions& path : testing::EveryPath(Options(false))) {
        const std::string where = testing::Describe(path);
        testing::DebuggerOutput failedOutput;
        device::testing::FailLaunches(true);
        const testing::CallResult run = Call(frame, path);
        device::testing::FailLaunches(false);
        const std::string reported = failedOutput.Stop();
        EXPECT_EQ(run.code, E_FAIL) << where;
        EXPECT_EQ(run.host, testing::Untouched(run.host.size())) << where;
        EXPECT_EQ(run.handedOut, nullptr) << where;
        if (path.onDevice) {
            EXPECT_EQ(run.deviceInput, frame) << where << ": no kernel ran on the caller's frame";
        }
        const std::string expected = device::GetErrorString(device::kErrorInvalidConfiguration);
        EXPECT_EQ(reported, testing::DebuggerOutput::Message(expected)) << where << ": once";

        testing::DebuggerOutput quietOutput;
        EXPECT_EQ(Call(frame, path).code, S_OK) << where << ": the next call is not failed by the last one's error";
        EXPECT_EQ(quietOutput.Stop(), "") << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, EveryMethod, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vexlor
