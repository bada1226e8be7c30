// Staging the input frame: a host frame is copied exactly and the rest of its buffer cleared, so
// that threads past the last pixel read zeros whatever the buffer held before, or read where it lies
// where that reads the same bytes; a caller's device frame is used where it lies.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "TestSupport.h"
#include "call/EffectCall.h"
#include "kernels/ColorConversion.h"

namespace vexlor {
namespace {

using testing::Pixels;

constexpr uint32_t kLeftover = 0xEEEEEEEE;

// The three frame buffers of a call, of `capacity` pixels each, holding what an earlier call left.
struct Buffers {
    explicit Buffers(int64_t capacity) {
        for (device::DeviceBuffer& buffer : buffers) {
            EXPECT_TRUE(buffer.Allocate(capacity * 4));
            device::Memset(buffer.data(), 0xEE, capacity * 4);
        }
    }
    device::DeviceBuffer buffers[3];
};

TEST(Staging, AHostFrameIsCopiedExactlyAndTheBufferPastItCleared) {
    for (const int pixels : {0, 1, 21, 255, 256, 257, 1600}) {
        // An RGB frame is staged into the working buffer, for an effect that writes its input and
        // for one that only reads it (whose buffer holds more than the frame).
        for (const auto& [model, onlyRead] : {std::tuple{ColorModel::kAsGiven, false},
                                              std::tuple{ColorModel::kRgb, false},
                                              std::tuple{ColorModel::kAsGiven, true}}) {
            const int64_t capacity = frame::PaddedPixelCount(pixels);
            Buffers call(capacity);
            const Pixels frame = testing::NoiseFrame(pixels, 1);
            const FrameArguments arguments{pixels, 1, frame.data(), nullptr, 1};
            EffectCall effectCall(arguments, model, pixels, capacity, onlyRead, call.buffers);
            ASSERT_TRUE(effectCall.Stage());
            EXPECT_EQ(static_cast<uint32_t*>(effectCall.Input()), call.buffers[0].as<uint32_t>());
            const Pixels held = testing::Download(call.buffers[0].as<uint32_t>(), capacity);
            const std::string what = std::to_string(pixels) + " pixels, only read " + std::to_string(onlyRead);
            EXPECT_EQ(Pixels(held.begin(), held.begin() + pixels), frame) << what;
            EXPECT_EQ(Pixels(held.begin() + pixels, held.end()), Pixels(capacity - pixels, 0)) << what;
        }
    }
}

TEST(Staging, AYuvHostFrameOfAnRgbEffectIsConvertedWhateverTheBuffersHeld) {
    // The conversion reads the frame's pixels and zeros past them, from a copy or where the frame
    // lies, and writes every pixel of the working buffer.
    for (const int pixels : {1, 255, 256, 1600}) {
        const int64_t capacity = frame::PaddedPixelCount(pixels);
        Buffers call(capacity);
        const Pixels frame = testing::NoiseFrame(pixels, 1);
        const FrameArguments arguments{pixels, 1, frame.data(), nullptr, 0};
        EffectCall effectCall(arguments, ColorModel::kRgb, pixels, capacity, false, call.buffers);
        ASSERT_TRUE(effectCall.Stage());
        Pixels expected(capacity, YuvToRgb(Unpack(0)));
        for (int i = 0; i < pixels; ++i) expected[i] = YuvToRgb(Unpack(frame[i]));
        EXPECT_EQ(testing::Download(effectCall.Input(), capacity), expected) << pixels << " pixels";
    }
}

TEST(Staging, AFrameThatFillsItsBufferIsReadWhereItLiesByAnEffectThatOnlyReadsIt) {
    // A padded frame: the buffers hold exactly its pixels, so nothing past it is read.
    const Pixels frame = testing::NoiseFrame(512, 1);
    for (const bool onlyRead : {false, true}) {
        Buffers call(512);
        const FrameArguments arguments{500, 1, frame.data(), nullptr, 1};
        EffectCall effectCall(arguments, ColorModel::kAsGiven, 512, 512, onlyRead, call.buffers);
        ASSERT_TRUE(effectCall.Stage());
        const bool inPlace = onlyRead && device::kKernelsReachHostMemory;
        EXPECT_EQ(static_cast<const uint32_t*>(effectCall.Input()),
                  inPlace ? frame.data() : call.buffers[0].as<uint32_t>())
            << "only read " << onlyRead;
        EXPECT_EQ(testing::Download(effectCall.Input(), 512), frame) << "only read " << onlyRead;
    }
}

TEST(Staging, AResultForTheHostGoesThereUnlessTheCallHasFailed) {
    Buffers call(256);
    const Pixels frame = testing::NoiseFrame(21, 1);
    Pixels host(21);
    const FrameArguments arguments{21, 1, frame.data(), host.data(), 1};
    EffectCall effectCall(arguments, ColorModel::kAsGiven, 21, 256, true, call.buffers);
    ASSERT_TRUE(effectCall.Stage());
    EXPECT_EQ(effectCall.ResultFor(host.data()), device::kKernelsReachHostMemory ? host.data() : effectCall.Spare());
    device::Record(device::kErrorLaunchFailure);
    EXPECT_EQ(effectCall.ResultFor(host.data()), effectCall.Spare()) << "after a failed launch";
    device::GetLastError();
}

TEST(Staging, ACallersDeviceFrameIsUsedWhereItLies) {
    const Pixels frame = testing::NoiseFrame(21, 1);
    const testing::DeviceFrame device(frame);
    Buffers call(256);
    const FrameArguments arguments{21, 1, nullptr, nullptr, 1, device.get()};
    EffectCall effectCall(arguments, ColorModel::kAsGiven, 21, 256, false, call.buffers);
    ASSERT_TRUE(effectCall.Stage());
    EXPECT_EQ(static_cast<uint32_t*>(effectCall.Input()), device.get());
    for (const device::DeviceBuffer& buffer : call.buffers)
        EXPECT_EQ(testing::Download(buffer.as<uint32_t>(), 256), Pixels(256, kLeftover)) << "the buffers are untouched";
    EXPECT_EQ(testing::Download(device.get(), 21), frame);
}

}  // namespace
}  // namespace vexlor
