// The single-block reduction, through the frame mean: every pixel enters once, in runs of N / 256
// per thread and a remainder that thread 0 adds.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "TestSupport.h"
#include "kernels/Painting.h"
#include "kernels/Reduction.h"

namespace vexlor {
namespace {

struct SizeCase {
    int width, height;
};

TEST(Reduction, EveryPixelEntersTheMeanOnceWhateverTheFrameSize) {
    // Fewer pixels than threads, exact runs, and runs with a remainder.
    const SizeCase cases[] = {{1, 1}, {15, 13}, {255, 1}, {16, 16}, {257, 1}, {30, 20}, {1000, 77}, {513, 129}};
    for (const SizeCase& c : cases) {
        const int n = c.width * c.height;
        std::vector<uint8_t> plane(n);
        for (int i = 0; i < n; ++i) plane[i] = static_cast<uint8_t>((i * 37 + 11) ^ (i >> 8));
        device::DeviceBuffer memory;
        ASSERT_TRUE(memory.Allocate(n));
        device::Memcpy(memory.data(), plane.data(), n, device::kHostToDevice);
        FrameReduction<FrameMean> mean;
        ASSERT_TRUE(mean.Run(View<unsigned char>(memory.data(), n), c.width, c.height));

        int total = 0;
        for (const uint8_t value : plane) total += value;
        float got = 0;
        device::Memcpy(&got, mean.result(), sizeof got, device::kDeviceToHost);
        EXPECT_EQ(got, static_cast<float>(total) / static_cast<float>(n)) << c.width << " x " << c.height;
    }
}

}  // namespace
}  // namespace vexlor
