// Staging the input frame: a host frame is copied exactly and the rest of its buffer cleared, so
// that threads past the last pixel read zeros whatever the buffer held before; a caller's device
// frame is used where it lies.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "frame/Pipeline.h"

namespace vexlor {
namespace {

using testing::Pixels;

TEST(Staging, AHostFrameIsCopiedExactlyAndTheBufferPastItCleared) {
    for (const int64_t pixels : {0, 1, 21, 255, 256, 257, 1600}) {
        const int64_t capacity = frame::PaddedPixelCount(pixels);
        device::DeviceBuffer buffer;
        ASSERT_TRUE(buffer.Allocate(capacity * 4));
        device::Memset(buffer.data(), 0xEE, capacity * 4);
        const Pixels frame = testing::NoiseFrame(static_cast<int>(pixels), 1);
        const uint32_t* staged = StageFrame(frame.data(), nullptr, pixels, buffer.as<uint32_t>());
        ASSERT_EQ(staged, buffer.as<uint32_t>());
        const Pixels held = testing::Download(staged, capacity);
        EXPECT_EQ(Pixels(held.begin(), held.begin() + pixels), frame) << pixels << " pixels";
        EXPECT_EQ(Pixels(held.begin() + pixels, held.end()), Pixels(capacity - pixels, 0)) << pixels << " pixels";
    }
}

TEST(Staging, ACallersDeviceFrameIsUsedWhereItLies) {
    const Pixels frame = testing::NoiseFrame(21, 1);
    const testing::DeviceFrame device(frame);
    device::DeviceBuffer buffer;
    ASSERT_TRUE(buffer.Allocate(256 * 4));
    device::Memset(buffer.data(), 0xEE, 256 * 4);
    EXPECT_EQ(StageFrame(nullptr, device.get(), 21, buffer.as<uint32_t>()), device.get());
    EXPECT_EQ(testing::Download(buffer.as<uint32_t>(), 256), Pixels(256, 0xEEEEEEEE)) << "the buffer is untouched";
}

}  // namespace
}  // namespace vexlor
