// The 16.16 bilinear sample: its integer rounding and the neighbours it takes at the frame's edges.
#include "kernels/Bilinear.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <vector>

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

// Pixels about every multiple of the width, where the reciprocal's product may fall on either
// side of the quotient, and about the largest index: the row of lanes and one thread give the
// quotient.
TEST(Bilinear, TheRowOfAPixelIsItsQuotientByTheWidth) {
    // 49 and 103: the product for one whole row falls below 1.
    const int widths[] = {1, 2, 3, 7, 15, 16, 17, 49, 103, 1920, 3840, 32767, 65537, (1 << 21) + 1, 536870655, INT32_MAX};
    for (const int width : widths) {
        std::vector<int> pixels;
        for (const int64_t row : {int64_t{0}, int64_t{1}, int64_t{2}, int64_t{1079}, int64_t{INT32_MAX} / width - 1,
                                  int64_t{INT32_MAX} / width}) {
            for (int64_t d = -17; d <= 17; ++d) {
                const int64_t pixel = row * width + d;
                if (pixel >= 0 && pixel <= INT32_MAX) pixels.push_back(static_cast<int>(pixel));
            }
        }
        for (int p = INT32_MAX - 40; p < INT32_MAX; ++p) pixels.push_back(p);
        pixels.push_back(INT32_MAX);
        for (std::size_t k = 0; k + kLaneCount <= pixels.size(); ++k) {
            Lanes<int> lanes;
            for (int lane = 0; lane < kLaneCount; ++lane) lanes[lane] = pixels[k + lane];
            const Lanes<int> rows = RowOfPixel(lanes, width);
            for (int lane = 0; lane < kLaneCount; ++lane) {
                const int pixel = pixels[k + lane];
                ASSERT_EQ(rows[lane], pixel / width) << pixel << " / " << width;
                ASSERT_EQ(RowOfPixel(pixel, width), pixel / width) << pixel << " / " << width;
            }
        }
    }
}

}  // namespace
}  // namespace vexlor
