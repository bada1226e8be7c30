// The integer conversions between RGB and hue, saturation and lightness bytes.
#include <algorithm>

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
// The conversions written branch by branch, with signed division throughout: what the lanes'
// single divisions and unsigned quotients must give for every byte.
Hsl BranchwiseRgbToHsl(int32_t blue, int32_t green, int32_t red) {
    const int32_t cmax = std::max({blue, green, red}), cmin = std::min({blue, green, red});
    const int32_t sum = cmax + cmin;
    const int32_t lightness = (sum * kHslScale + 255) / 510;
    if (cmax == cmin) return {kHslTwoThirds, 0, lightness};
    const int32_t delta = cmax - cmin;
    const int32_t spread = lightness <= kHslHalf ? sum : 510 - sum;
    const int32_t saturation = (delta * kHslScale + (spread >> 1)) / spread;
    const int32_t rounding = delta >> 1;
    int32_t hue;
    if (red == cmax) {
        hue = ((green - blue) * kHslSixth + rounding) / delta;
    } else if (green == cmax) {
        hue = ((blue - red) * kHslSixth + rounding) / delta + kHslThird;
    } else {
        hue = ((red - green) * kHslSixth + rounding) / delta + kHslTwoThirds;
    }
    return {WrapHsl(hue), saturation, lightness};
}

uint32_t BranchwiseHslToRgb(int32_t hue8, int32_t saturation8, int32_t lightness8) {
    const int32_t hx = hue8 << 8, sx = saturation8 << 8, lx = lightness8 << 8;
    if (sx == 0) {
        const int32_t gray = lx * 255 / kHslScale;
        return Pack(gray, gray, gray, 0);
    }
    const int32_t m2 = lx <= kHslHalf ? (WrappingProduct(lx, sx + kHslScale) + kHslHalf) / kHslScale
                                      : lx + sx - (WrappingProduct(lx, sx) + kHslHalf) / kHslScale;
    const int32_t m1 = WrapHsl(2 * lx - m2), upper = WrapHsl(m2);
    auto channel = [&](int32_t h) { return (RampsInTurn(m1, upper, h) * 255 + kHslHalf) / kHslScale & 0xFF; };
    return Pack(channel(hx - kHslThird), channel(hx), channel(hx + kHslThird), 0);
}

TEST(Hsl, EveryByteTripleConvertsAsBranchByBranch) {
    for (int32_t a = 0; a < 256; ++a) {
        for (int32_t b = 0; b < 256; ++b) {
            for (int32_t c = 0; c < 256; ++c) {
                const Hsl hsl = RgbToHsl(a, b, c), expected = BranchwiseRgbToHsl(a, b, c);
                ASSERT_TRUE(hsl.hue == expected.hue && hsl.saturation == expected.saturation &&
                            hsl.lightness == expected.lightness)
                    << a << " " << b << " " << c;
                const uchar4 rgb = HslToRgb(a, b, c);
                ASSERT_EQ(Pack(rgb.x, rgb.y, rgb.z, rgb.w), BranchwiseHslToRgb(a, b, c)) << a << " " << b << " " << c;
            }
        }
    }
}

}  // namespace vexlor
