// The kernels' maths: special values as C gives them, and the error against double precision over
// dense sweeps of the inputs, within what the header states. The sweeps' results are pinned by a
// hash, so a platform or backend whose bits differ anywhere fails here.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <vector>

#include "MathsSweep.h"

namespace vexlor {
namespace {

using testing::BitsOfFloat;
using testing::FloatOfBits;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kTiny = 0x1p-149f;  // the smallest subnormal
constexpr float kPi = 0x1.921fb6p+1f, kHalfPi = 0x1.921fb6p+0f, kQuarterPi = 0x1.921fb6p-1f;
constexpr float kThreeQuarterPi = 0x1.2d97c8p+1f;

// Bit for bit, zeros with their sign; any NaN matches any NaN.
void ExpectSame(float got, float expected, const std::string& what) {
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(got)) << what << ": " << got;
    } else {
        EXPECT_EQ(BitsOfFloat(got), BitsOfFloat(expected)) << what << ": " << got << " (" << std::hexfloat << got
                                                           << "), expected " << expected;
    }
}

struct OneArgumentCase {
    const char* function;
    float (*f)(float);
    float x, expected;
};

TEST(Maths, SpecialValuesOfTheOneArgumentFunctionsAreThoseOfC) {
    const OneArgumentCase cases[] = {
        {"Exp", maths::Exp, 0.0f, 1.0f},
        {"Exp", maths::Exp, -0.0f, 1.0f},
        {"Exp", maths::Exp, kInf, kInf},
        {"Exp", maths::Exp, -kInf, 0.0f},
        {"Exp", maths::Exp, kNaN, kNaN},
        {"Exp", maths::Exp, kTiny, 1.0f},
        {"Exp", maths::Exp, -kTiny, 1.0f},
        {"Exp", maths::Exp, 0x1.62e42ep+6f, 0x1.ffff08p+127f},  // the last finite result
        {"Exp", maths::Exp, 0x1.62e430p+6f, kInf},              // the first that overflows
        {"Exp", maths::Exp, -0x1.9fe368p+6f, kTiny},            // the last that rounds up to a subnormal
        {"Exp", maths::Exp, -0x1.9fe36ap+6f, 0.0f},
        {"Exp", maths::Exp, -0x1.5d589ep+6f, 0x1.00004cp-126f},   // a normal result just above 2^-126
        {"Exp", maths::Exp, 1.0f, 0x1.5bf0a8p+1f},
        {"Log", maths::Log, 0.0f, -kInf},
        {"Log", maths::Log, -0.0f, -kInf},
        {"Log", maths::Log, 1.0f, 0.0f},
        {"Log", maths::Log, kInf, kInf},
        {"Log", maths::Log, -kInf, kNaN},
        {"Log", maths::Log, -1.0f, kNaN},
        {"Log", maths::Log, -kTiny, kNaN},
        {"Log", maths::Log, kNaN, kNaN},
        {"Log", maths::Log, kTiny, -0x1.9d1da0p+6f},
        {"Log", maths::Log, FLT_MAX, 0x1.62e430p+6f},
        {"Sin", maths::Sin, 0.0f, 0.0f},
        {"Sin", maths::Sin, -0.0f, -0.0f},
        {"Sin", maths::Sin, kTiny, kTiny},
        {"Sin", maths::Sin, -kTiny, -kTiny},
        {"Sin", maths::Sin, kInf, kNaN},
        {"Sin", maths::Sin, -kInf, kNaN},
        {"Sin", maths::Sin, kNaN, kNaN},
        {"Sin", maths::Sin, kHalfPi, 1.0f},
        {"Sin", maths::Sin, kPi, -0x1.777a5cp-24f},
        {"Cos", maths::Cos, 0.0f, 1.0f},
        {"Cos", maths::Cos, -0.0f, 1.0f},
        {"Cos", maths::Cos, kTiny, 1.0f},
        {"Cos", maths::Cos, kInf, kNaN},
        {"Cos", maths::Cos, -kInf, kNaN},
        {"Cos", maths::Cos, kNaN, kNaN},
        {"Cos", maths::Cos, kPi, -1.0f},
        {"Cos", maths::Cos, kHalfPi, -0x1.777a5cp-25f},
    };
    for (const OneArgumentCase& c : cases) {
        std::ostringstream what;
        what << c.function << "(" << std::hexfloat << c.x << ")";
        ExpectSame(c.f(c.x), c.expected, what.str());
    }
}

struct Atan2Case {
    float y, x, expected;
};

TEST(Maths, SpecialValuesOfAtan2AreThoseOfC) {
    const Atan2Case cases[] = {
        {0.0f, 0.0f, 0.0f},          {-0.0f, 0.0f, -0.0f},        {0.0f, -0.0f, kPi},
        {-0.0f, -0.0f, -kPi},        {0.0f, -1.0f, kPi},          {-0.0f, -1.0f, -kPi},
        {0.0f, 1.0f, 0.0f},          {-0.0f, 1.0f, -0.0f},        {1.0f, 0.0f, kHalfPi},
        {1.0f, -0.0f, kHalfPi},      {-1.0f, 0.0f, -kHalfPi},     {-1.0f, -0.0f, -kHalfPi},
        {1.0f, -kInf, kPi},          {-1.0f, -kInf, -kPi},        {1.0f, kInf, 0.0f},
        {-1.0f, kInf, -0.0f},        {kInf, 1.0f, kHalfPi},       {-kInf, -1.0f, -kHalfPi},
        {kInf, kInf, kQuarterPi},    {-kInf, kInf, -kQuarterPi},  {kInf, -kInf, kThreeQuarterPi},
        {-kInf, -kInf, -kThreeQuarterPi},
        {kNaN, 1.0f, kNaN},          {1.0f, kNaN, kNaN},          {kNaN, kInf, kNaN},
        {kTiny, kTiny, kQuarterPi},  {kTiny, -kTiny, kThreeQuarterPi},
        {FLT_MAX, FLT_MAX, kQuarterPi}, {-FLT_MAX, -FLT_MAX, -kThreeQuarterPi},
        {kTiny, FLT_MAX, 0.0f},      {FLT_MAX, kTiny, kHalfPi},   {-kTiny, -FLT_MAX, -kPi},
        {1.0f, 1.0f, kQuarterPi},    {0x1p-140f, 1.0f, 0x1p-140f},
    };
    for (const Atan2Case& c : cases) {
        std::ostringstream what;
        what << "Atan2(" << std::hexfloat << c.y << ", " << c.x << ")";
        ExpectSame(maths::Atan2(c.y, c.x), c.expected, what.str());
    }
}

// The stated largest errors of language/Maths.h, and the hash of each sweep's results.
struct Expectation {
    double maxUlp;
    uint64_t hash;
};

// Every 509th bit pattern, both signs, all of the range: 8.4 million inputs.
constexpr uint64_t kStride = 509;

class OneArgumentSweep : public ::testing::TestWithParam<int> {};

TEST_P(OneArgumentSweep, StaysWithinTheStatedErrorAndGivesThePinnedBits) {
    const Expectation expected[] = {{0.78, 7005249066569097404u},
                                     {0.66, 7135511174753875268u},
                                     {0.86, 5307053013104386232u},
                                     {0.86, 7470628694635681079u}};
    const testing::OneArgument& f = testing::kOneArgumentFunctions[GetParam()];
    const testing::Sweep sweep = testing::SweepOneArgument(f, 0, uint64_t{1} << 32, kStride);
    EXPECT_LE(sweep.maxUlp, expected[GetParam()].maxUlp) << f.name << ": " << sweep.Worst();
    EXPECT_EQ(sweep.hash, expected[GetParam()].hash) << f.name << ": " << sweep.Worst();
}

INSTANTIATE_TEST_SUITE_P(Maths, OneArgumentSweep, ::testing::Range(0, 4), [](const auto& info) {
    return std::string(testing::kOneArgumentFunctions[info.param].name);
});

TEST(Maths, SinCosGivesTheBitsOfSinAndCos) {
    int differences = 0;
    for (uint64_t bits = 0; bits < uint64_t{1} << 32; bits += kStride) {
        const float x = FloatOfBits(static_cast<uint32_t>(bits));
        const maths::SinAndCos both = maths::SinCos(x);
        const bool same = BitsOfFloat(both.sin) == BitsOfFloat(maths::Sin(x)) &&
                          BitsOfFloat(both.cos) == BitsOfFloat(maths::Cos(x));
        if (!same && !std::isnan(x) && ++differences <= 5) ADD_FAILURE() << std::hexfloat << x;
    }
    EXPECT_EQ(differences, 0);
}

// Every 101st bit pattern below the bound, both signs, and the last ones below it.
TEST(Maths, SinCosOfSmallAngleGivesTheBitsOfSinCos) {
    const uint32_t bound = BitsOfFloat(maths::kSmallAngle);
    int differences = 0;
    auto check = [&](uint32_t bits) {
        const float x = FloatOfBits(bits);
        const maths::SinAndCos small = maths::SinCosOfSmallAngle(x), both = maths::SinCos(x);
        const bool same = BitsOfFloat(small.sin) == BitsOfFloat(both.sin) && BitsOfFloat(small.cos) == BitsOfFloat(both.cos);
        if (!same && ++differences <= 5) ADD_FAILURE() << std::hexfloat << x;
    };
    for (uint32_t bits = 0; bits < bound; bits += 101) check(bits), check(bits | 0x80000000u);
    for (uint32_t bits = bound - 64; bits < bound; ++bits) check(bits), check(bits | 0x80000000u);
    EXPECT_EQ(differences, 0);
}

TEST(Maths, Atan2StaysWithinTheStatedErrorOnEveryPairOfAGrid) {
    // 4096 x 4096 pairs spread over all exponents and signs, subnormals and infinities included.
    const testing::Sweep sweep = testing::SweepAtan2({0, (1u << 20) + 7, 4096}, {3, (1u << 20) + 13, 4096});
    EXPECT_LE(sweep.maxUlp, 0.88) << sweep.Worst();
    EXPECT_EQ(sweep.hash, 6751159027783331285u) << sweep.Worst();
}

TEST(Maths, Atan2StaysWithinTheStatedErrorAboutTheDiagonals) {
    // y from |x| / 4 to 4 |x| for 32 values of x of either sign: the octant boundaries, where the
    // ratio is reduced, and its rounding matters most.
    testing::Sweep all;
    for (uint32_t m = 0; m < 32; ++m) {
        const uint32_t x = 0x3F800000u + m * 262139u;
        all.Merge(testing::SweepAtan2({0x3E800000u, 61, (1u << 25) / 61}, {x, 1, 1}));
        all.Merge(testing::SweepAtan2({0x3E800000u, 61, (1u << 25) / 61}, {x | 0x80000000u, 1, 1}));
    }
    EXPECT_LE(all.maxUlp, 0.88) << all.Worst();
}

// The reduction of large arguments splits a 64-bit product into two floats from 32-bit halves; the
// split must round as the compiler's conversions of the 64-bit integers do. Edge cases of the
// range it is used on (zero, or [2^62, 2^64 - 2^40)): powers of two, halfway cases with an even
// and an odd last bit, one unit either side, and sticky bits in each half; then products as the
// reduction forms them.
TEST(Maths, SplitIntoFloatsRoundsAsTheConversionsOf64BitIntegers) {
    std::vector<uint64_t> values = {0, uint64_t{1} << 62, uint64_t{1} << 63, ~uint64_t{0} - (uint64_t{1} << 40)};
    const int64_t offsets[] = {0, 1, -1, int64_t{1} << 32, -(int64_t{1} << 32), int64_t{1} << 33, 0xFFFFFFFF};
    for (const int exponent : {62, 63}) {
        const uint64_t unit = uint64_t{1} << (exponent - 23);  // the last place of a float at 2^exponent
        for (const uint64_t significand : {uint64_t{0x800000}, uint64_t{0x800001}, uint64_t{0xA55A5A},
                                           uint64_t{0xC90FDA}, uint64_t{0xFFFFFE}}) {
            for (const uint64_t half : {uint64_t{0}, unit / 2}) {
                for (const int64_t offset : offsets) {
                    const uint64_t v = significand * unit + half + static_cast<uint64_t>(offset);
                    if (v >> 62 != 0 && v < ~uint64_t{0} - (uint64_t{1} << 40)) values.push_back(v);
                }
            }
        }
    }
    uint32_t state = 12345;
    for (int i = 0; i < 1000000; ++i) {
        state = state * 1664525u + 1013904223u;
        values.push_back(uint64_t{state | 0x80000000u} * 0xC90FDAA2u);
    }
    int differences = 0;
    for (const uint64_t v : values) {
        const float high = static_cast<float>(v);
        const float low = static_cast<float>(static_cast<int64_t>(v - static_cast<uint64_t>(high)));
        const maths::detail::FloatPair split = maths::detail::SplitIntoFloats(v);
        const bool same = BitsOfFloat(split.high) == BitsOfFloat(high) && BitsOfFloat(split.low) == BitsOfFloat(low);
        if (!same && ++differences <= 5) {
            ADD_FAILURE() << std::hex << v << std::hexfloat << ": " << split.high << " + " << split.low
                          << ", expected " << high << " + " << low;
        }
    }
    EXPECT_EQ(differences, 0);
}

}  // namespace
}  // namespace vexlor
