// The integer conversions between RGB and hue, saturation and lightness bytes.
#include <gtest/gtest.h>

#include "kernels/Hsl.h"

namespace vexlor {
namespace {

struct Bytes {
    int hue, saturation, lightness;
    bool operator==(const Bytes&) const = default;
};

Bytes ToBytes(int blue, int green, int red) {
    const Hsl hsl = RgbToHsl(blue, green, red);
    return {hsl.hue >> 8, hsl.saturation >> 8, hsl.lightness >> 8};
}

uint32_t FromBytes(const Bytes& bytes) {
    const uchar4 rgb = HslToRgb(bytes.hue, bytes.saturation, bytes.lightness);
    return Pack(rgb.x, rgb.y, rgb.z, rgb.w);
}

TEST(Hsl, SingleQuotientsAreTheIntegerOnesForEveryDividendOfBytes) {
    // The saturation's dividends and divisors, and the hue's, as RgbToHsl forms them from bytes.
    for (int delta = 1; delta <= 255; ++delta) {
        for (int spread = 1; spread <= 510; ++spread) {
            const int dividend = delta * kHslScale + (spread >> 1);
            ASSERT_EQ(SmallQuotient(dividend, spread), dividend / spread) << dividend << " / " << spread;
        }
        for (int difference = -255; difference <= 255; ++difference) {
            const int dividend = difference * kHslSixth + (delta >> 1);
            ASSERT_EQ(SmallQuotient(dividend, delta), dividend / delta) << dividend << " / " << delta;
        }
    }
}

// A channel's level as three ramps one after the other: m1 rising to m2, m2, m2 falling to m1.
int32_t RampsInTurn(int32_t m1, int32_t m2, int32_t h) {
    h = WrapHsl(h);
    if (h < kHslSixth) return m1 + ((m2 - m1) * h + kHslSixth / 2) / kHslSixth;
    if (h < kHslHalf) return m2;
    if (h < kHslTwoThirds) return m1 + ((m2 - m1) * (kHslTwoThirds - h) + kHslSixth / 2) / kHslSixth;
    return m1;
}

TEST(Hsl, EveryChannelLevelIsThatOfTheRampsInTurn) {
    // Bounds across the levels, past them and where the products wrap, at every hue one turn about.
    for (int32_t m1 = -70000; m1 <= 140000; m1 += 7919) {
        for (int32_t m2 = -70000; m2 <= 140000; m2 += 7907) {
            for (int32_t h = -kHslScale; h <= 2 * kHslScale; ++h) {
                ASSERT_EQ(HslChannel(m1, m2, h), RampsInTurn(m1, m2, h)) << m1 << " " << m2 << " " << h;
            }
        }
    }
}

TEST(Hsl, EveryGrayIsAchromaticAndComesBackAtMostOneStepDarker) {
    for (int value = 0; value < 256; ++value) {
        const Bytes bytes = ToBytes(value, value, value);
        EXPECT_EQ(bytes.hue, 170) << value;
        EXPECT_EQ(bytes.saturation, 0) << value;
        const uchar4 back = Unpack(FromBytes(bytes));
        EXPECT_TRUE(back.x == back.y && back.y == back.z && back.w == 0) << value;
        EXPECT_LE(back.x, value);
        EXPECT_GE(back.x + 1, value);
    }
    // Lightness 255 is scaled by 256, not 257.
    EXPECT_EQ(FromBytes(ToBytes(255, 255, 255)), Pack(254, 254, 254));
}

TEST(Hsl, SaturatedPixelsRoundTripThroughTheirBytes) {
    struct Case {
        uint32_t blue, green, red;
        Bytes bytes;
        uint32_t back;  // blue, green, red packed
    };
    const Case cases[] = {
        // The lightness byte 127 makes the product of the conversion back wrap; the hue bytes
        // lose the low bits of the sector, so the channels next to a primary are not quite 0.
        {0, 0, 255, {0, 255, 127}, Pack(1, 1, 253)},
        {0, 255, 0, {85, 255, 127}, Pack(1, 253, 2)},
        {255, 0, 0, {170, 255, 127}, Pack(253, 4, 1)},
        // A tie between red and green goes to red.
        {0, 255, 255, {42, 255, 127}, Pack(1, 249, 253)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ToBytes(c.blue, c.green, c.red), c.bytes) << c.blue << " " << c.green << " " << c.red;
        EXPECT_EQ(FromBytes(c.bytes), c.back) << c.blue << " " << c.green << " " << c.red;
    }
}

TEST(Hsl, AboveHalfLightnessTheUpperBoundComesFromTheWrappedProduct) {
    EXPECT_EQ(FromBytes({0, 255, 213}), Pack(169, 169, 255));
}

}  // namespace
}  // namespace vexlor
