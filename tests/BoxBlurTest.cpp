// The box blur pair, colour and gray families: the kernels every module launches.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "kernels/BoxBlur.h"

namespace vexlor {
namespace {

using Plane = std::vector<uint8_t>;

// Both passes of the gray family over a width x height plane; the planes have room to spare, so
// that a write past the frame would show.
Plane BlurGray(const Plane& plane, int width, int height, int radius, const LineSegments* rows = nullptr,
               const LineSegments* columns = nullptr) {
    const std::size_t bytes = frame::PaddedPixelCount(plane.size());
    device::DeviceBuffer input, temp, output;
    EXPECT_TRUE(input.Allocate(bytes) && temp.Allocate(bytes) && output.Allocate(bytes));
    device::Memset(temp.data(), 0xEE, bytes);
    device::Memset(output.data(), 0xEE, bytes);
    device::Memcpy(input.data(), plane.data(), plane.size(), device::kHostToDevice);
    const Texture<unsigned char> source = View<unsigned char>(input.data(), plane.size());
    if (rows != nullptr) {
        BoxBlur(source, width, height, temp.as<uint8_t>(), output.as<uint8_t>(), radius, *rows, *columns);
    } else {
        BoxBlur(source, width, height, temp.as<uint8_t>(), output.as<uint8_t>(), radius);
    }
    Plane result(bytes);
    device::Memcpy(result.data(), output.data(), bytes, device::kDeviceToHost);
    for (std::size_t i = plane.size(); i < bytes; ++i) EXPECT_EQ(result[i], 0xEE) << "padding " << i << " written";
    result.resize(plane.size());
    return result;
}

testing::Pixels BlurColour(const testing::Pixels& frame, int width, int height, int radius,
                           const LineSegments* rows = nullptr, const LineSegments* columns = nullptr) {
    const std::size_t bytes = frame::PaddedPixelCount(frame.size()) * 4;
    const testing::DeviceFrame input(frame);
    device::DeviceBuffer temp, output;
    EXPECT_TRUE(temp.Allocate(bytes) && output.Allocate(bytes));
    const Texture<uchar4> source = View<uchar4>(input.get(), frame.size());
    if (rows != nullptr) {
        BoxBlur(source, width, height, temp.as<uint32_t>(), output.as<uint32_t>(), radius, *rows, *columns);
    } else {
        BoxBlur(source, width, height, temp.as<uint32_t>(), output.as<uint32_t>(), radius);
    }
    return testing::Download(output.as<uint32_t>(), frame.size());
}

struct GrayCase {
    const char* what;
    int width, height, radius;
    Plane input, expected;
};

TEST(BoxBlur, GrayPlanesAverageTheWindowThatExists) {
    const GrayCase cases[] = {
        {"a single row clamps the radius to 0", 4, 1, 1, {10, 20, 30, 40}, {10, 20, 30, 40}},
        {"radius 0 copies", 3, 2, 0, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
        // Three rows allow radius 1: the end pixels average two values, not three.
        {"edges average what exists", 4, 3, 1, {10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40},
         {15, 20, 30, 35, 15, 20, 30, 35, 15, 20, 30, 35}},
        {"means truncate", 3, 3, 1, {0, 1, 1, 0, 1, 1, 0, 1, 1}, {0, 0, 1, 0, 0, 1, 0, 0, 1}},
        // width = 2R + 1: no middle step.
        {"width 2R + 1", 5, 5, 2, Plane(25, 0), Plane(25, 0)},
    };
    for (const GrayCase& c : cases) EXPECT_EQ(BlurGray(c.input, c.width, c.height, c.radius), c.expected) << c.what;
}

TEST(BoxBlur, TheRadiusShrinksToTheSmallerSideInBothPasses) {
    // 5 x 3 with radius 4 uses R = 1: a single bright pixel spreads over a 3 x 3 window.
    Plane plane(15, 0);
    plane[7] = 90;  // (2, 1)
    const Plane got = BlurGray(plane, 5, 3, 4);
    // Row 1 after the horizontal pass: 0 30 30 30 0; then each column averages 2 or 3 rows.
    const Plane expected = {0, 15, 15, 15, 0, 0, 10, 10, 10, 0, 0, 15, 15, 15, 0};
    EXPECT_EQ(got, expected);
    // 4 x 4 with radius 2 uses R = 1 too (5 > 4).
    EXPECT_EQ(BlurGray(Plane(16, 7), 4, 4, 2), Plane(16, 7));
}

TEST(BoxBlur, WidthOfTwoRPlusOneIsStillTheWindowedMean) {
    const Plane row = {10, 20, 30, 40, 50};
    // R = 2 needs five rows too; all rows equal, so only the horizontal means show.
    Plane plane;
    for (int y = 0; y < 5; ++y) plane.insert(plane.end(), row.begin(), row.end());
    const Plane got = BlurGray(plane, 5, 5, 2);
    const Plane expected = {20, 25, 30, 35, 40};
    for (int y = 0; y < 5; ++y) EXPECT_EQ(Plane(got.begin() + 5 * y, got.begin() + 5 * y + 5), expected);
}

TEST(BoxBlur, ColourChannelsAreAveragedApartAndByte3IsCleared) {
    const testing::Pixels frame = {Pack(10, 100, 200, 0xFF), Pack(20, 110, 210, 0xFF), Pack(30, 120, 220, 0xFF)};
    EXPECT_EQ(BlurColour(frame, 3, 1, 1), testing::WithoutAlpha(frame))
        << "one row clamps the radius to 0: a copy without byte 3";
    const testing::Pixels column = testing::MakeFrame(3, 3, [](int x, int) { return Pack(x * 30, 255 - x, 7, 1); });
    EXPECT_EQ(BlurColour(column, 3, 3, 1), testing::MakeFrame(3, 3, [](int x, int) {
                  const uint32_t sums[3] = {30 / 2, 90 / 3, 90 / 2};
                  const uint32_t greens[3] = {509 / 2, 762 / 3, 507 / 2};
                  return Pack(sums[x], greens[x], 7);
              }));
}

TEST(BoxBlur, AFrameWithNoRowsOrNoColumnsWritesNothing) {
    // Columns of no rows, and rows of no columns: the padding check of BlurGray sees any write.
    EXPECT_EQ(BlurGray(Plane{}, 640, 0, 1), Plane{});
    EXPECT_EQ(BlurGray(Plane{}, 0, 7, 1), Plane{});
}

TEST(BoxBlur, ANegativeRadiusCopiesAndWritesOnlyTheFrame) {
    const Plane plane = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (const int radius : {-1, -7, INT32_MIN}) EXPECT_EQ(BlurGray(plane, 4, 3, radius), plane) << radius;
}

TEST(BoxBlur, ALargeRadiusCostsNoMoreThanTheFrameAllows) {
    // A radius far past the frame is clamped, and every pixel is the mean of the whole frame here.
    const Plane plane = {0, 9, 0, 9, 0, 9, 0, 9, 0};
    EXPECT_EQ(BlurGray(plane, 3, 3, 1 << 20), Plane(9, 4));
    // 2 * radius + 1 does not fit an int: still clamped.
    EXPECT_EQ(BlurGray(plane, 3, 3, 1 << 30), Plane(9, 4));
    EXPECT_EQ(BlurGray(plane, 3, 3, INT32_MAX), Plane(9, 4));
}

TEST(BoxBlur, ARadiusWhoseWindowOverflowsIsClampedLikeAnyOther) {
    struct Case {
        int width, height, blurRadius, radius;
    };
    const Case cases[] = {
        {5, 3, 4, 1}, {4, 4, 2, 1}, {5, 5, 2, 2}, {1, 9, 3, 0},
        // 2 * blurRadius + 1 wraps to a negative window for these.
        {5, 3, 1 << 30, 1}, {7, 9, INT32_MAX, 3}, {1920, 1080, INT32_MAX, 539},
    };
    for (const Case& c : cases)
        ASSERT_EQ(BoxBlurRadius(c.width, c.height, c.blurRadius), c.radius)
            << c.width << " x " << c.height << ", blurRadius " << c.blurRadius;
    const Plane plane = {0, 9, 0, 9, 0, 9, 0, 9, 0};
    EXPECT_EQ(BlurGray(plane, 3, 3, INT32_MAX), Plane(9, 4));
}

// The windowed means computed directly, one window at a time: the rows, then the columns of the
// rounded row means.
Plane ReferenceBlur(const Plane& plane, int width, int height, int blurRadius) {
    const int r = BoxBlurRadius(width, height, blurRadius);
    auto mean = [r](int length, auto value, int p) {
        uint32_t sum = 0, count = 0;
        for (int q = std::max(0, p - r); q <= std::min(length - 1, p + r); ++q, ++count) sum += value(q);
        return static_cast<uint8_t>(sum / count);
    };
    Plane rows(plane.size()), result(plane.size());
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rows[y * width + x] = mean(width, [&](int q) { return plane[y * width + q]; }, x);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < height; ++y)
            result[y * width + x] = mean(height, [&](int q) { return rows[q * width + x]; }, y);
    return result;
}

TEST(BoxBlur, EveryCutOfTheLinesGivesTheWindowedMeans) {
    struct Shape {
        int width, height;
    };
    const Shape shapes[] = {{1, 1}, {7, 5}, {64, 3}, {130, 65}, {3, 200}, {1000, 2}, {65, 129},
                           // Enough rows that the CPU walks them in lanes, 16 rows side by side,
                           // and rows as long as a block of them, or shorter.
                           {37, 261}, {16, 257}, {15, 258}, {6, 263}, {1, 300}};
    for (const Shape& shape : shapes) {
        const testing::Pixels noise = testing::NoiseFrame(shape.width, shape.height, 7);
        Plane plane(noise.size());
        for (std::size_t i = 0; i < noise.size(); ++i) plane[i] = static_cast<uint8_t>(noise[i] >> 8);
        for (const int radius : {0, 1, 2, 5, 31, 1000}) {
            const Plane expected = ReferenceBlur(plane, shape.width, shape.height, radius);
            const std::string what = std::to_string(shape.width) + " x " + std::to_string(shape.height) +
                                     ", radius " + std::to_string(radius);
            EXPECT_EQ(BlurGray(plane, shape.width, shape.height, radius), expected) << what << ", the backend's cut";
            for (const int cut : {1, 3, kDeviceSegment, 100, INT32_MAX}) {
                const LineSegments rows = SegmentsOfLength(shape.width, std::min(cut, shape.width));
                const LineSegments columns = SegmentsOfLength(shape.height, std::min(cut, shape.height));
                EXPECT_EQ(BlurGray(plane, shape.width, shape.height, radius, &rows, &columns), expected)
                    << what << ", cut every " << cut;
                // The colour family: the same means in bytes 0, 1 and 2.
                testing::Pixels colour(plane.size()), colourExpected(plane.size());
                for (std::size_t i = 0; i < plane.size(); ++i) {
                    colour[i] = Pack(plane[i], 255 - plane[i], plane[i] / 2, 0xAB);
                }
                const Plane inverse = ReferenceBlur([&] {
                    Plane p(plane.size());
                    for (std::size_t i = 0; i < plane.size(); ++i) p[i] = 255 - plane[i];
                    return p;
                }(), shape.width, shape.height, radius);
                const Plane halves = ReferenceBlur([&] {
                    Plane p(plane.size());
                    for (std::size_t i = 0; i < plane.size(); ++i) p[i] = plane[i] / 2;
                    return p;
                }(), shape.width, shape.height, radius);
                for (std::size_t i = 0; i < plane.size(); ++i) colourExpected[i] = Pack(expected[i], inverse[i], halves[i]);
                EXPECT_EQ(BlurColour(colour, shape.width, shape.height, radius, &rows, &columns), colourExpected)
                    << what << ", colour, cut every " << cut;
            }
        }
    }
}

TEST(BoxBlur, WindowsOfMoreThan256PixelsAverageAsTheSmallerOnesDo) {
    // Radius 127 is the widest window that divides in 32 bits, 128 and 129 (the most a side of 260
    // allows) the narrowest that do not; rows and columns are many enough for lanes.
    const int width = 260, height = 300;
    const testing::Pixels noise = testing::NoiseFrame(width, height, 3);
    Plane plane(noise.size());
    for (std::size_t i = 0; i < noise.size(); ++i) plane[i] = static_cast<uint8_t>(noise[i] >> 16);
    for (const int radius : {127, 128, 129}) {
        const Plane expected = ReferenceBlur(plane, width, height, radius);
        testing::Pixels colour(plane.size()), colourExpected(plane.size());
        for (std::size_t i = 0; i < plane.size(); ++i) {
            colour[i] = Pack(plane[i], plane[i], plane[i], 0xFF);
            colourExpected[i] = Pack(expected[i], expected[i], expected[i]);
        }
        for (const int cut : {0, kDeviceSegment}) {
            const LineSegments rows = SegmentsOfLength(width, cut > 0 ? cut : width);
            const LineSegments columns = SegmentsOfLength(height, cut > 0 ? cut : height);
            const std::string what = "radius " + std::to_string(radius) + ", cut every " + std::to_string(cut);
            EXPECT_EQ(BlurGray(plane, width, height, radius, &rows, &columns), expected) << what;
            EXPECT_EQ(BlurColour(colour, width, height, radius, &rows, &columns), colourExpected) << what;
        }
    }
}

// x M >> s overshoots x / n by x e / (n 2^s), which grows with x, and a quotient is wrong only when
// that carries it into the next integer: so within the x of one quotient q, the last, q n + n - 1,
// is where a wrong result would show first. Every divisor the blurs divide by (a box window of at
// most 23169 * 2 + 1 pixels, a glow rectangle of at most 255 * 255) with every quotient their
// sums of bytes reach (up to 255) is checked there, and at the first x of each quotient; small
// divisors with every dividend up to 2^16; and the last dividend the reciprocal is exact for.
TEST(ExactReciprocals, DivideEveryDividendTheBlursReachExactly) {
    for (uint32_t n = 1; n <= 65536; ++n) {
        const ExactReciprocal d = ExactReciprocalOf(n);
        for (uint32_t q = 0; q <= 256; ++q) {
            for (const uint32_t x : {q * n, q * n + n - 1}) {
                ASSERT_EQ(DivideExactly(x, d.multiplier, d.shift), x / n) << x << " / " << n;
            }
        }
        ASSERT_EQ(DivideExactly(INT32_MAX, d.multiplier, d.shift), INT32_MAX / n) << n;
        if (n <= 1024) {
            for (uint32_t x = 0; x < 65536; ++x) ASSERT_EQ(DivideExactly(x, d.multiplier, d.shift), x / n) << x << " / " << n;
        }
    }
    const ExactReciprocal zero = ExactReciprocalOf(0);
    EXPECT_EQ(DivideExactly(12345u, zero.multiplier, zero.shift), 0u) << "0 for a zero divisor, as guarded";
}

// The 32-bit reciprocals of the windows up to 256, for every mean of bytes they take.
TEST(MeanReciprocals, DivideEverySumOfBytesOfTheirWindowExactly) {
    for (uint32_t n = 1; n <= kMostMeanBytes; ++n) {
        const MeanReciprocal d = MeanReciprocalOf(n);
        for (uint32_t x = 0; x <= 255 * n; ++x) {
            ASSERT_EQ(uint64_t{x} * d.multiplier >> 32, 0u) << x << " / " << n << " wraps";
            ASSERT_EQ(DivideMean(x, d), x / n) << x << " / " << n;
        }
    }
    EXPECT_EQ(DivideMean(12345u, MeanReciprocalOf(0)), 0u) << "0 for a zero divisor, as guarded";
}

TEST(LineSegments, TheGpuCutHasAThreadForEvery64PixelsAndFitsTheLargestFrames) {
    struct Frame {
        int width, height;
    };
    const Frame frames[] = {{1920, 1080}, {3840, 2160}, {536870655, 1}, {1, 536870655}, {32767, 16384}, {1, 1}};
    for (const Frame& f : frames) {
        for (const bool rows : {true, false}) {
            const int lines = rows ? f.height : f.width, length = rows ? f.width : f.height;
            const LineSegments segments = SegmentsOfLength(length, kDeviceSegment);
            const LaunchShape shape = SegmentLaunch(lines, segments);
            const uint64_t threads = uint64_t{shape.grid.x} * shape.block.x * shape.grid.y * shape.grid.z;
            const std::string what = std::to_string(f.width) + " x " + std::to_string(f.height) + (rows ? " rows" : " columns");
            EXPECT_GE(threads * 64, uint64_t{static_cast<uint32_t>(f.width)} * static_cast<uint32_t>(f.height)) << what;
            EXPECT_GE(uint64_t{shape.grid.y} * shape.grid.z, static_cast<uint64_t>(segments.count)) << what;
            EXPECT_LE(shape.grid.y, 65535u) << what;
            EXPECT_LE(shape.grid.z, 65535u) << what;
            EXPECT_GE(int64_t{segments.count} * segments.length, length) << what;
        }
    }
    const LineSegments hd = SegmentsOfLength(1920, kDeviceSegment);
    const LaunchShape hdRows = SegmentLaunch(1080, hd);
    EXPECT_EQ(uint64_t{hdRows.grid.x} * 256 * hdRows.grid.y * hdRows.grid.z, 5u * 256 * 30);
}

}  // namespace
}  // namespace vexlor
