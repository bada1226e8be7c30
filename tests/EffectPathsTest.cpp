// The ways a frame comes into every method of the table, checked alike for all: host and device
// input, the copy to the host asked for or not, RGB and YUV frames, a result taken as the next
// call's input and how long it is kept, frames with no pixels, and device operations that fail.
// Each method runs its ordinary call (fuzz/Calls.h), and what is expected of it comes from its
// traits (effects/MethodTable.h). Each effect's own test file holds only what is particular to it.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "DebuggerOutput.h"
#include "EffectCalls.h"
#include "fuzz/Calls.h"
#include "kernels/ColorConversion.h"

namespace vexlor {
namespace {

using testing::BoundCall;
using testing::CallOptions;
using testing::Pixels;

// The unequal sides make a swapped width and height show up in the results. The tables below size
// themselves from these two, but the 32 * 32 padded frame of GaussianBlur and the lens centre in
// Cases are written out by hand and must be changed along with them.
constexpr int kWidth = 23, kHeight = 17;

struct PathCase {
    Slot slot;
    BoundCall method;
    // The frame the method takes, when it is not kWidth x kHeight (a padded frame).
    std::size_t inputPixels;

    const MethodTraits& traits() const { return Traits(slot); }
    // The call converts a YUV frame (bRGB other than 1) and works on it in RGB.
    bool worksInRgb() const { return traits().colorModel == ColorModel::kRgb; }
    // What a frame without pixels gives: the colour painting refuses one.
    HRESULT emptyFrame() const { return slot == Slot::ColorPainting ? E_FAIL : S_OK; }
};

void PrintTo(const PathCase& method, std::ostream* out) { *out << method.traits().name; }

// The ordinary call of `slot` on a kWidth x kHeight frame, with the frame arguments a test passes.
PathCase Ordinary(Slot slot) {
    auto call = std::make_shared<calls::Call>(calls::OrdinaryCall(slot, kWidth, kHeight));
    const std::size_t inputPixels = call->frame.size();
    call->frame.clear();
    auto edge = std::make_shared<std::vector<uint8_t>>(std::size_t(kWidth) * kHeight);
    auto gray = std::make_shared<Pixels>(edge->size());
    BoundCall method = [call, edge, gray](IVexlor& vexlor, const FrameArguments& frame) {
        calls::Call made = *call;
        made.width = frame.nWidth, made.height = frame.nHeight;
        made.bRGB = frame.bRGB, made.bCopyToHost = frame.bCopyToHost;
        const calls::Buffers buffers{frame.pSrc,  frame.pDst,   frame.pDevSrc, frame.ppDevDst,
                                     edge->data(), gray->data(), calls::TablesOf(made)};
        return calls::Invoke(vexlor, made, buffers);
    };
    return {slot, std::move(method), inputPixels};
}

std::vector<PathCase> Cases() {
    std::vector<PathCase> cases;
    for (int s = 0; s < kSlotCount; ++s) cases.push_back(Ordinary(static_cast<Slot>(s)));
    return cases;
}

// The leading colons matter: inside namespace vexlor, plain testing means vexlor::testing, which
// holds the helpers, while ::testing is GoogleTest.
class EveryMethod : public testing::EffectTest, public ::testing::WithParamInterface<PathCase> {
protected:
    const PathCase& method() const { return GetParam(); }
    // The noise is made as a single row of inputPixels pixels, since only the number of pixels
    // matters here. The width and height that the method sees are passed separately by Call.
    Pixels Frame(uint32_t seed = 3) const { return testing::NoiseFrame(int(method().inputPixels), 1, seed); }
    // The defaults are an RGB frame with the copy asked for, so a test names just what it varies.
    // The parameters start with onDevice but the braces start with bRGB, so keep the two orders
    // apart.
    CallOptions Options(bool onDevice, uint8_t bRGB = 1, uint8_t bCopyToHost = 1) const {
        return {bRGB, onDevice, bCopyToHost, method().inputPixels};
    }
    // Passes the picture's size even when the frame is larger: GaussianBlur gets 23 x 17 with a
    // frame of 1024 pixels.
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
    if (!method().traits().HandsOut()) {
        EXPECT_EQ(host.handedOut, nullptr) << "nothing is handed out";
    } else {
        ASSERT_NE(host.handedOut, nullptr);
        EXPECT_EQ(host.handedOutFrame, host.host) << "the host copy is the frame handed out";
        EXPECT_EQ(device.handedOutFrame, host.host);
    }
    switch (method().traits().deviceFrame) {
        case DeviceFrameUse::kRgbInPlace:
            EXPECT_TRUE(device.handedBackInput);
            break;
        case DeviceFrameUse::kRead:
            EXPECT_FALSE(device.handedBackInput);
            EXPECT_EQ(device.deviceInput, frame) << "the caller's device frame is only read";
            break;
        case DeviceFrameUse::kRgbWorkBuffer:
        case DeviceFrameUse::kWorkBuffer:
            EXPECT_FALSE(device.handedBackInput);
            break;
    }
}

// A result handed out, taken as the next call's device frame, holds past its end what its own
// kernels left there: the next call's result does not depend on it.
TEST_P(EveryMethod, WhatADeviceFrameHoldsPastItsEndDoesNotChangeTheResult) {
    const Pixels frame = Frame();
    for (const uint8_t bRGB : {1, 0}) {
        const testing::CallResult clear = Call(frame, Options(true, bRGB));
        ASSERT_EQ(clear.code, S_OK);
        for (const uint32_t seed : {1u, 2u}) {
            CallOptions noisy = Options(true, bRGB);
            noisy.paddingSeed = seed;
            const testing::CallResult run = Call(frame, noisy);
            const std::string where = "bRGB " + std::to_string(bRGB) + ", noise " + std::to_string(seed);
            ASSERT_EQ(run.code, S_OK) << where;
            EXPECT_EQ(run.host, clear.host) << where;
            EXPECT_EQ(run.handedOutFrame, clear.handedOutFrame) << where;
        }
    }
}

TEST_P(EveryMethod, WithoutTheCopyFlagTheHostOutputIsLeftAlone) {
    if (!method().traits().HandsOut()) GTEST_SKIP() << "writes its host outputs on every call";
    const Pixels frame = Frame();
    for (const CallOptions& path : testing::EveryPath(Options(false))) {
        // What the frame gives from the host, in either format.
        const Pixels expected =
            testing::HostResult(vexlor(), method().method, kWidth, kHeight, frame, Options(false, path.bRGB));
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
    if (method().traits().HandsOut()) GTEST_SKIP() << "copies its result to the host when asked";
    const Pixels frame = Frame();
    const Pixels expected = testing::HostResult(vexlor(), method().method, kWidth, kHeight, frame, Options(false));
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
    if (!method().worksInRgb()) GTEST_SKIP() << "takes the frame as it is";
    const Pixels frame = Frame();
    Pixels rgb(frame.size());
    for (std::size_t i = 0; i < frame.size(); ++i) rgb[i] = YuvToRgb(Unpack(frame[i]));
    Pixels expected = testing::HostResult(vexlor(), method().method, kWidth, kHeight, rgb, Options(false));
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
    if (!method().traits().HandsOut()) GTEST_SKIP() << "hands nothing out";
    const Pixels frame = Frame();
    for (const uint8_t bRGB : {1, 0}) {
        const std::string format = bRGB == 1 ? "RGB" : "YUV";
        const Pixels once = testing::HostResult(vexlor(), method().method, kWidth, kHeight, frame, Options(false, bRGB));
        const Pixels twice = testing::HostResult(vexlor(), method().method, kWidth, kHeight, once, Options(false, bRGB));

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
        const Slot slot = method().slot;
        const bool keepsPositions =
            slot == Slot::FishEye_NoInverse || slot == Slot::FishEye_Inverse || slot == Slot::Kaleidoscope;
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
            EXPECT_EQ(method().method(vexlor(), empty), method().emptyFrame()) << where;
            if (method().traits().HandsOut()) {
                EXPECT_EQ(out, testing::Untouched(frame.size())) << where;
            }
            if (method().traits().HandsOut() && method().emptyFrame() == S_OK) {
                EXPECT_NE(result, nullptr) << where << ": a result of no pixels is handed out";
            }
        }
    }
}

TEST_P(EveryMethod, AFailedScratchAllocationFailsTheCallWithNothingWritten) {
    const Pixels frame = Frame();
    // The number picks the allocation that fails, so failure is also met after earlier ones have
    // succeeded.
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
        // The switch outlasts the call, so it is turned off before the first check; otherwise
        // later calls would fail as well.
        device::testing::FailLaunches(true);
        const testing::CallResult run = Call(frame, path);
        device::testing::FailLaunches(false);
        const std::string reported = failedOutput.Stop();
        EXPECT_EQ(run.code, E_FAIL) << where;
        EXPECT_EQ(run.host, testing::Untouched(run.host.size())) << where;
        EXPECT_EQ(run.handedOut, nullptr) << where;
        // Holds for methods that overwrite or process the frame in place too, since those changes
        // are made by kernels.
        if (path.onDevice) {
            EXPECT_EQ(run.deviceInput, frame) << where << ": no kernel ran on the caller's frame";
        }
        const std::string expected = device::GetErrorString(device::kErrorInvalidConfiguration);
        // The whole captured text is compared, so a second message or any extra output fails the
        // check.
        EXPECT_EQ(reported, testing::DebuggerOutput::Message(expected)) << where << ": once";

        // Starts after failedOutput has stopped, so the two captures do not overlap and the
        // earlier message cannot appear in this one.
        testing::DebuggerOutput quietOutput;
        EXPECT_EQ(Call(frame, path).code, S_OK) << where << ": the next call is not failed by the last one's error";
        EXPECT_EQ(quietOutput.Stop(), "") << where;
    }
}

INSTANTIATE_TEST_SUITE_P(Methods, EveryMethod, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<PathCase>& info) {
                             return std::string(info.param.traits().name);
                         });

}  // namespace
}  // namespace vexlor
