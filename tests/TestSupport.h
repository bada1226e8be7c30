// What the tests share: frames made in one line, device frames, and an effect object whose calls
// are checked for leaks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "interface/Vexlor.h"
#include "language/Frame.h"
#include "runtime/Device.h"

namespace vexlor::testing {

using Pixels = std::vector<uint32_t>;

inline uint32_t Rgb(uint32_t red, uint32_t green, uint32_t blue) { return Pack(blue, green, red); }
inline uint32_t Yuv(uint32_t y, uint32_t u, uint32_t v) { return Pack(v, u, y); }
inline uint32_t Gray(uint32_t value) { return Pack(value, value, value); }

// width * height pixels, pixel (x, y) = pixel(x, y).
inline Pixels MakeFrame(int width, int height, const std::function<uint32_t(int x, int y)>& pixel) {
    Pixels frame(std::size_t(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) frame[std::size_t(y) * width + x] = pixel(x, y);
    return frame;
}

inline Pixels Filled(int width, int height, uint32_t value) { return Pixels(std::size_t(width) * height, value); }

// A frame drawn row by row, one character per pixel.
inline Pixels FromMap(const std::vector<std::string>& rows, const std::map<char, uint32_t>& legend) {
    Pixels frame;
    for (const std::string& row : rows)
        for (const char c : row) frame.push_back(legend.at(c));
    return frame;
}

// A frame of varied colours with non-zero byte 3, the same for the same seed.
inline Pixels NoiseFrame(int width, int height, uint32_t seed = 1) {
    Pixels frame(std::size_t(width) * height);
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t& pixel : frame) {
        state ^= state << 13, state ^= state >> 17, state ^= state << 5;
        pixel = state;
    }
    return frame;
}

// The pixels with byte 3 cleared, as effects write them.
inline Pixels WithoutAlpha(Pixels frame) {
    for (uint32_t& pixel : frame) pixel &= 0x00FFFFFF;
    return frame;
}

// A frame on the device with the capacity of a scratch buffer (P pixels), as pDevSrc must have.
// The pixels past the frame are 0, or with a seed noise, as a result handed out may leave them.
class DeviceFrame {
public:
    explicit DeviceFrame(const Pixels& pixels, uint32_t paddingSeed = 0) {
        const int64_t capacity = frame::PaddedPixelCount(static_cast<int64_t>(pixels.size()));
        EXPECT_TRUE(buffer_.Allocate(capacity * 4));
        Pixels whole = paddingSeed == 0 ? Pixels(capacity) : NoiseFrame(int(capacity), 1, paddingSeed);
        std::copy(pixels.begin(), pixels.end(), whole.begin());
        device::Memcpy(buffer_.data(), whole.data(), whole.size() * 4, device::kHostToDevice);
    }
    uint32_t* get() const { return buffer_.as<uint32_t>(); }

private:
    device::DeviceBuffer buffer_;
};

// Reads `count` pixels of device memory.
inline Pixels Download(const uint32_t* device, std::size_t count) {
    Pixels pixels(count);
    device::Memcpy(pixels.data(), device, count * 4, device::kDeviceToHost);
    return pixels;
}

// A test that calls the effect object. After each test every device allocation has been released
// once the object is gone, and no injected failure is left armed.
class EffectTest : public ::testing::Test {
protected:
    void SetUp() override { liveBefore_ = device::testing::LiveAllocations(); }
    void TearDown() override {
        device::testing::FailAllocation(0);
        device::testing::FailLaunches(false);
        device::testing::FailCopies(false);
        device::testing::FailSynchronizations(false);
        vexlor_.reset();
        EXPECT_EQ(device::testing::LiveAllocations(), liveBefore_) << "device memory leaked";
    }

    IVexlor& vexlor() { return *vexlor_; }
    // Starts over with a new object, releasing the old one and what it kept.
    void Renew() { vexlor_ = std::make_unique<Vexlor>(); }

private:
    std::unique_ptr<Vexlor> vexlor_ = std::make_unique<Vexlor>();
    std::size_t liveBefore_ = 0;
};

// Host buffers whose every byte starts as `fill`, so a test can tell whether a call wrote them.
inline Pixels Untouched(std::size_t count, uint32_t fill = 0xA5A5A5A5) { return Pixels(count, fill); }

}  // namespace vexlor::testing
