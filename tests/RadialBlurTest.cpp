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

TEST_F(RadialBlur, ADegreeBelowOneCopiesTheFrameExactlyByteThreeIncluded) {
    const Pixels frame = testing::NoiseFrame(29, 11);
    for (const int degree : {0, -5, INT_MIN})
        EXPECT_EQ(Blurred(vexlor(), 29, 11, frame, {.degree = degree}), frame) << "degree " << degree;
}

TEST_F(RadialBlur, MissingTablesOrANegativeLengthAreRejectedAndNothingIsWritten) {
    const Table table(4, 65536);
    const int32_t* const t = table.data();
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
