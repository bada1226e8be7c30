// Staging the input frame: a host frame is copied exactly and the rest of its buffer cleared, so
// that threads past the last pixel read zeros whatever the buffer held before; a caller's device
// frame is used where it lies.
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "TestSupport.h"
#include "call/EffectCall.h"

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
        // An RGB frame is staged into the working buffer, a YUV frame of an RGB effect into the
        // buffer that the conversion reads.
        for (const auto& [model, bRGB, staging] : {std::tuple{ColorModel::kAsGiven, 1, 0},
                                                   std::tuple{ColorModel::kRgb, 1, 0},
                                                   std::tuple{ColorModel::kRgb, 0, 1}}) {
            const int64_t capacity = frame::PaddedPixelCount(pixels);
            Buffers call(capacity);
            const Pixels frame = testing::NoiseFrame(pixels, 1);
            const FrameArguments arguments{pixels, 1, frame.data(), nullptr, static_cast<uint8_t>(bRGB)};
            EffectCall effectCall(arguments, model, pixels, capacity, call.buffers);
            ASSERT_TRUE(effectCall.Stage());
            const Pixels held = testing::Download(call.buffers[staging].as<uint32_t>(), capacity);
            const std::string what = std::to_string(pixels) + " pixels, bRGB " + std::to_string(bRGB);
            EXPECT_EQ(Pixels(held.begin(), held.begin() + pixels), frame) << what;
            EXPECT_EQ(Pixels(held.begin() + pixels, held.end()), Pixels(capacity - pixels, 0)) << what;
        }
    }
}

TEST(Staging, ACallersDeviceFrameIsUsedWhereItLies) {
    const Pixels frame = testing::NoiseFrame(21, 1);
    const testing::DeviceFrame device(frame);
    Buffers call(256);
    const FrameArguments arguments{21, 1, nullptr, nullptr, 1, device.get()};
    EffectCall effectCall(arguments, ColorModel::kAsGiven, 21, 256, call.buffers);
    ASSERT_TRUE(effectCall.Stage());
    EXPECT_EQ(static_cast<uint32_t*>(effectCall.Input()), device.get());
    for (const device::DeviceBuffer& buffer : call.buffers)
        EXPECT_EQ(testing::Download(buffer.as<uint32_t>(), 256), Pixels(256, kLeftover)) << "the buffers are untouched";
    EXPECT_EQ(testing::Download(device.get(), 21), frame);
}

}  // namespace
}  // namespace vexlor
