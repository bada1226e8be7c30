// The reduction in passes of many threads, through the frame mean: every pixel enters once,
// whether the frame takes one pass, several, or none but the last thread's.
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
    // Fewer pixels than a thread folds, exact passes, passes with a remainder, and several passes.
    const SizeCase cases[] = {{1, 1},     {8, 8},       {65, 1},      {15, 13},     {255, 1},   {16, 16},
                              {257, 1},   {30, 20},     {1000, 77},   {513, 129},   {4096, 1},  {4097, 1},
                              {64, 4097}, {1920, 1080}, {262145, 1}};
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
