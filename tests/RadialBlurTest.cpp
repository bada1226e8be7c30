// The radial blur: the sampling arithmetic, a degree below one, and the input it refuses.
#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <string>
#include <vector>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using Table = std::vector<int32_t>;

// A 3 x 2 frame of grays 10..60 whose byte 3 is set.
Pixels SmallFrame() {
    // The first two pixels and the last carry different non-zero values in byte 3, so a result
    // that keeps that byte differs from one built with Gray alone.
    return {Gray(10) | 0x11000000, Gray(20) | 0x22000000, Gray(30), Gray(40), Gray(50), Gray(60) | 0xFF000000};
}

Pixels Grays(std::initializer_list<uint32_t> values) {
    Pixels pixels;
    for (const uint32_t value : values) pixels.push_back(Gray(value));
    return pixels;
}

// The tables and the number of samples of one call; the defaults are one sample of the pixel
// itself.
struct Samples {
    int degree = 1;
    Table scaleX = {65536}, scaleY = {65536}, offsetY = {0};

    testing::BoundCall Bound() const {
        return testing::Bind(methods::RadialBlur, RadialBlurParams{degree, scaleX.data(), scaleY.data(),
                                                                   offsetY.data(), int32_t(scaleX.size())});
    }
};

// The host result of a width x height frame.
Pixels Blurred(IVexlor& vexlor, int width, int height, const Pixels& frame, const Samples& samples) {
    return testing::HostResult(vexlor, samples.Bound(), width, height, frame);
}

class RadialBlur : public testing::EffectTest {};

struct SamplingCase {
    const char* behaviour;
    Pixels frame;
    Samples samples;
    Pixels expected;
};

// The expected values fit sample k of pixel (x, y) lying at column (x + k) * scaleX[k] >> 16 and
// row (y + offsetY[k]) * scaleY[k] >> 16. With offset -1 and scale 32768, row 0 gives -32768 >> 16
// = -1, which reads zero, while row 1 gives 0 and reads 10, 20, 30. With degree 2 and one-entry
// tables the second sample is pixel 0, so the last pixel averages (60 + 10) / 2 = 35.
TEST_F(RadialBlur, SamplesFollowTheFixedPointArithmetic) {
    // 3 x 2 frames.
    const SamplingCase cases[] = {
        {"one sample at scale 1 is the pixel itself, byte 3 cleared", SmallFrame(), {},
         testing::WithoutAlpha(SmallFrame())},
        {"sample k at X scale 1 lies k columns right, running into the next row and off the frame", SmallFrame(),
         {2, {65536, 65536}, {65536, 65536}, {0, 0}}, Grays({15, 25, 35, 45, 55, 30})},
        {"three samples of 255 average to 254", testing::Filled(3, 2, Gray(255)), {3, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
         Grays({254, 254, 254, 254, 254, 254})},
        {"a Y offset of 1 reads the row below; below the last row reads zero", SmallFrame(),
         {1, {65536}, {65536}, {1}}, Grays({40, 50, 60, 0, 0, 0})},
        {"shifts round toward minus infinity: -0.5 rows is row -1", SmallFrame(), {1, {65536}, {32768}, {-1}},
         Grays({0, 0, 0, 10, 20, 30})},
        {"samples past the tables read factor 0 and offset 0: pixel 0", SmallFrame(), {.degree = 2},
         Grays({10, 15, 20, 25, 30, 35})},
    };
    for (const SamplingCase& c : cases)
        EXPECT_EQ(Blurred(vexlor(), 3, 2, c.frame, c.samples), c.expected) << c.behaviour;
}

// The sampling kernel's arithmetic pixel by pixel: entries past the tables read 0, and a sample
// whose index lies outside the frame reads zero.
Pixels BlurredOneByOne(int width, int height, const Pixels& frame, const Samples& samples) {
    auto entry = [&samples](const Table& table, int64_t k) {
        return k < int64_t(samples.scaleX.size()) ? table[std::size_t(k)] : 0;
    };
    auto wrap = [](int64_t value) { return int32_t(uint32_t(uint64_t(value))); };
    const int32_t pixels = width * height, reciprocal = 65536 / samples.degree;
    Pixels out(frame.size());
    for (int32_t i = 0; i < pixels; ++i) {
        uint32_t sums[3] = {0, 0, 0};
        for (int64_t k = 0; k < samples.degree; ++k) {
            const int32_t sx = wrap(int64_t{entry(samples.scaleX, k)} * wrap(i % width + k)) >> 16;
            const int32_t shifted = wrap(int64_t{i / width} + entry(samples.offsetY, k));
            const int32_t sy = wrap(int64_t{entry(samples.scaleY, k)} * shifted) >> 16;
            const int32_t at = wrap(int64_t{sx} + wrap(int64_t{width} * sy));
            const uint32_t sample = at >= 0 && at < pixels ? frame[std::size_t(at)] : 0;
            for (int c = 0; c < 3; ++c) sums[c] += sample >> 8 * c & 0xFF;
        }
        for (int c = 0; c < 3; ++c) out[std::size_t(i)] |= (uint32_t(reciprocal) * sums[c] >> 16 & 0xFF) << 8 * c;
    }
    return out;
}

// Tables of `length` entries: both scales falling from `first` by `step`, the row offsets growing
// by offsetStep / 16 rows per sample.
Samples Zoom(int degree, int length, int32_t first, int32_t step, int32_t offsetStep) {
    Samples samples{degree, {}, {}, {}};
    for (int k = 0; k < length; ++k) {
        samples.scaleX.push_back(first - k * step);
        samples.scaleY.push_back(first - k * step);
        samples.offsetY.push_back(k * offsetStep / 16);
    }
    return samples;
}

TEST_F(RadialBlur, EverySampleIsTheOneItsIndexNames) {
    // Rows of neighbouring pixels whose samples lie close together are read in spans; the cases
    // take them to the edges where the spans stop (scales above one, negative scales, samples past
    // either end of the frame, rows shorter than a row of lanes), and past the tables: degrees
    // beyond their length, tables longer than go with the launch, more samples than two words sum.
    const struct {
        const char* what;
        int width, height;
        Samples samples;
        bool white = false;  // a frame of 255s, whose sums are the largest
    } cases[] = {
        {"scales falling from one", 61, 29, Zoom(16, 16, 65536, 1200, 3)},
        {"scales from 1.5 down", 40, 12, Zoom(16, 16, 98304, 900, 5)},
        {"scales from 1 to -1", 50, 9, Zoom(40, 40, 65536, 3300, -4)},
        {"rows past the last one", 48, 16, Zoom(20, 20, 65536, 100, 40)},
        {"rows narrower than a row of lanes", 7, 40, Zoom(16, 16, 65536, 1200, 3)},
        {"more samples than the tables hold", 37, 23, Zoom(50, 20, 65536, 800, 2)},
        {"tables longer than go with the launch", 37, 23, Zoom(200, 300, 65536, 100, 1)},
        {"more samples than two words sum at once, inside the frame", 33, 17,
         {600, Table(600, 1000), Table(600, 65536), Table(600, 0)}, true},
    };
    for (const auto& c : cases) {
        const Pixels frame =
            c.white ? testing::Filled(c.width, c.height, 0xFFFFFFFF) : testing::NoiseFrame(c.width, c.height, 7);
        EXPECT_EQ(Blurred(vexlor(), c.width, c.height, frame, c.samples),
                  BlurredOneByOne(c.width, c.height, frame, c.samples))
            << c.what;
    }
}

// The default tables stay valid here, so the degree alone selects the copy. The frame is compared
// without WithoutAlpha because this path keeps the byte that sampling clears.
TEST_F(RadialBlur, ADegreeBelowOneCopiesTheFrameExactlyByteThreeIncluded) {
    const Pixels frame = testing::NoiseFrame(29, 11);
    for (const int degree : {0, -5, INT_MIN})
        EXPECT_EQ(Blurred(vexlor(), 29, 11, frame, {.degree = degree}), frame) << "degree " << degree;
}

TEST_F(RadialBlur, MissingTablesOrANegativeLengthAreRejectedAndNothingIsWritten) {
    const Table table(4, 65536);
    const int32_t* const t = table.data();
    // Each case spoils one argument and leaves the others usable, so the failure can be put down
    // to that argument.
    const struct {
        const char* what;
        RadialBlurParams params;
    } cases[] = {
        {"no X scale table", {4, nullptr, t, t, 4}},
        {"no Y scale table", {4, t, nullptr, t, 4}},
        {"no Y offset table", {4, t, t, nullptr, 4}},
        {"a negative table length", {4, t, t, t, -1}},
    };
    for (const auto& c : cases) {
        testing::ExpectFailsWritingNothing(vexlor(), testing::Bind(methods::RadialBlur, c.params), 8, 8,
                                           testing::NoiseFrame(8, 8), c.what);
    }
}

}  // namespace
}  // namespace vexlor
