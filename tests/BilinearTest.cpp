// The 16.16 bilinear sample: its integer rounding and the neighbours it takes at the frame's edges.
#include "kernels/Bilinear.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;

uint32_t Sample(const Pixels& frame, int width, int height, int sx, int sy) {
    return BilinearSample(View<uchar4>(frame.data(), frame.size()), width, height, sx, sy);
}

struct SampleCase {
    int sx, sy;
    uint32_t expected;
};

TEST(Bilinear, EachStepRoundsItsFixedPointResultDown) {
    // 200 100 / 40 250, with byte 3 set: the sample always writes it as 0.
    const Pixels frame = {Gray(200) | 0xFF000000, Gray(100) | 0xFF000000, Gray(40), Gray(250)};
    const SampleCase cases[] = {
        {0, 0, Gray(200)},
        {1, 0, Gray(199)},  // the arithmetic shift floors the step toward a darker neighbour
        {0x8000, 0, Gray(150)},
        {0x5555, 0, Gray(166)},
        {0, 0x8000, Gray(120)},
        {0x8000, 0x8000, Gray(147)},  // rows 150 and 145 first, then between them
        {0xFFFF, 0xFFFF, Gray(248)},
    };
    for (const SampleCase& c : cases)
        EXPECT_EQ(Sample(frame, 2, 2, c.sx, c.sy), c.expected) << std::hex << c.sx << ", " << c.sy;
}

TEST(Bilinear, TheChannelsAreInterpolatedApart) {
    const Pixels frame = {Pack(0, 255, 10), Pack(255, 0, 30)};
    EXPECT_EQ(Sample(frame, 2, 1, 0x8000, 0), Pack(127, 127, 20));
}

TEST(Bilinear, TheLastColumnAndRowAreTheirOwnNeighbours) {
    // 10 20 30 / 40 50 60: past the end of a row lies the next row, past the last row nothing.
    const Pixels frame = {Gray(10), Gray(20), Gray(30), Gray(40), Gray(50), Gray(60)};
    const SampleCase cases[] = {
        {0x28000, 0, Gray(30)},
        {0x28000, 0x8000, Gray(45)},
        {0x8000, 0x18000, Gray(45)},
        {0x28000, 0x18000, Gray(60)},
        {0x18000, 0x8000, Gray(40)},  // inside, for comparison
    };
    for (const SampleCase& c : cases)
        EXPECT_EQ(Sample(frame, 3, 2, c.sx, c.sy), c.expected) << std::hex << c.sx << ", " << c.sy;
}

}  // namespace
}  // namespace vexlor
