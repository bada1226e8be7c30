// Replace colour on RGB and YUV frames: the three matching rules, the host's derived values, and
// what each method keeps of a pixel.
#include <gtest/gtest.h>

#include <vector>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using testing::Rgb;
using testing::Yuv;

// The fields are wider than a byte because the tolerance test needs a source luma below zero: at T
// = 256 it uses 255 - 256 = -1 and 254 - 256 = -2.
struct Colour {
    int32_t y, cb, cr;
};

ReplaceColorParams Rule(const Colour& ori, const Colour& rep, int32_t tolerance) {
    return {ori.y, ori.cb, ori.cr, rep.y, rep.cb, rep.cr, tolerance};
}

// The result of ReplaceColor_YUV (or _RGB) on a frame of one row.
Pixels Replaced(IVexlor& vexlor, bool yuv, const Pixels& row, const ReplaceColorParams& rule) {
    const testing::BoundCall method = testing::Bind(yuv ? methods::ReplaceColor_YUV : methods::ReplaceColor_RGB, rule);
    return testing::HostResult(vexlor, method, int(row.size()), 1, row);
}

// A non-zero byte 3, so that keeping it (YUV) and clearing it (RGB) give different results.
constexpr uint32_t kAlpha = 0x5A000000;

struct PixelCase {
    const char* behaviour;
    Colour ori, rep;
    int32_t tolerance;
    uint32_t pixel, expected;
};

class ReplaceColor : public testing::EffectTest {
protected:
    // Runs each case with two target lumas, which must not matter.
    void Expect(const std::vector<PixelCase>& cases, bool yuv) {
        for (const PixelCase& c : cases) {
            // The second luma is the first mirrored, for example 16 and 239. The two always
            // differ, because 255 is odd, yet both must give the same expected pixel.
            for (const int32_t repY : {c.rep.y, 255 - c.rep.y}) {
                EXPECT_EQ(Replaced(vexlor(), yuv, {c.pixel}, Rule(c.ori, {repY, c.rep.cb, c.rep.cr}, c.tolerance))[0],
                          c.expected)
                    << c.behaviour << ", nRepY " << repY;
            }
        }
    }
};

TEST_F(ReplaceColor, AGraySourceMatchesWithinTheDegreesScaledTo128) {
    // Tolerance T = degrees * 128 / 180: a pixel at distance T in Y matches, one at T + 1 does not,
    // and T = 0 matches nothing.
    const struct {
        // The division is in integers: 1 * 128 / 180 = 0, so one degree still matches nothing,
        // while 2 * 128 / 180 = 1 is the first tolerance here that matches.
        int32_t degrees, tolerance;
    } scales[] = {{0, 0}, {1, 0}, {2, 1}, {180, 128}, {360, 256}};
    std::vector<PixelCase> cases;
    // The pixel has the source's chroma, so the distance lies in luma alone. Luma decides whether
    // the pixel matches but does not weaken the blend, which is why a match at distance T still
    // takes the full target chroma 60, 200.
    const uint32_t pixel = Yuv(255, 128, 128) | kAlpha;
    for (const auto& s : scales) {
        const uint32_t matched = s.tolerance > 0 ? Yuv(255, 60, 200) | kAlpha : pixel;
        cases.push_back({"at distance T", {255 - s.tolerance, 128, 128}, {16, 60, 200}, s.degrees, pixel, matched});
        cases.push_back({"at distance T + 1", {254 - s.tolerance, 128, 128}, {16, 60, 200}, s.degrees, pixel, pixel});
    }
    Expect(cases, true);
}

// A gray source is matched by distance in Y, Cb and Cr. Otherwise the hue angle of the chroma
// around 128 decides, and the target chooses the result: a gray one gives its chroma as it stands,
// a coloured one gives its hue with the pixel's own saturation rescaled. The source is tested
// first, so a gray source against a gray target still goes by distance.
TEST_F(ReplaceColor, YuvPixelsTakeTheChromaEachRuleGivesAndKeepLumaAndAlpha) {
    const Colour graySource{100, 128, 128}, grayTarget{0, 124, 131};
    // Two results traced. Blend at T = 128: Cb 192 is 64 from gray, giving 60 + (192 - 60) * 64 /
    // 128 = 126; Cr 150 is 22 away, giving 200 + (150 - 200) * 22 / 128 = 200 - 8 = 192, where
    // rounding down would give 191. Coloured target: the pixel's saturation 47 becomes 47 * 50 /
    // 60 = 39.2, and along the target's direction (0.6, 0.8) that adds 23 and 31 to 128, hence 151
    // and 159.
    Expect({
               {"gray source, exact match: the target chroma", graySource, {16, 60, 200}, 180,
                Yuv(100, 128, 128) | kAlpha, Yuv(100, 60, 200) | kAlpha},
               {"gray source: blended by distance, quotients truncated toward zero", graySource, {16, 60, 200}, 180,
                Yuv(100, 192, 150) | kAlpha, Yuv(100, 126, 192) | kAlpha},
               {"gray source: at distance T the pixel keeps its chroma", graySource, {16, 60, 200}, 180,
                Yuv(100, 0, 128), Yuv(100, 0, 200)},
               {"gray source: too far in luma", graySource, {16, 60, 200}, 180, Yuv(229, 128, 128) | kAlpha,
                Yuv(229, 128, 128) | kAlpha},
               {"a gray source is matched by distance even against a gray target", graySource, grayTarget, 2,
                Yuv(200, 128, 128), Yuv(200, 128, 128)},
               {"gray target: the hue distance wraps around pi (1.15 degrees)", {50, 129, 28}, grayTarget, 2,
                Yuv(200, 127, 28) | kAlpha, Yuv(200, 124, 131) | kAlpha},
               {"gray target: chroma length and luma play no part (1.47 degrees)", {50, 129, 28}, grayTarget, 2,
                Yuv(30, 126, 0), Yuv(30, 124, 131)},
               {"gray target: outside the tolerance", {50, 129, 28}, grayTarget, 1, Yuv(200, 127, 28) | kAlpha,
                Yuv(200, 127, 28) | kAlpha},
               {"gray target: a gray pixel has hue 0", {50, 128, 200}, grayTarget, 1, Yuv(90, 128, 128),
                Yuv(90, 124, 131)},
               {"coloured target: its hue, saturation scaled by 50 / 60", {50, 128, 188}, {0, 158, 168}, 10,
                Yuv(77, 128, 175) | kAlpha, Yuv(77, 151, 159) | kAlpha},
               {"coloured target: the chroma is clamped to a byte", {50, 128, 138}, {0, 98, 88}, 10,
                Yuv(60, 128, 228), Yuv(60, 0, 0)},
               {"coloured target: outside the tolerance", {50, 128, 138}, {0, 98, 88}, 10, Yuv(60, 228, 128) | kAlpha,
                Yuv(60, 228, 128) | kAlpha},
           },
           true);
}

TEST_F(ReplaceColor, RgbPixelsAreMatchedAndRebuiltInFixedPoint) {
    // Pure red is Y 82, Cb 90, Cr 240: with a gray target it becomes Y 82 without chroma, gray 77.
    const Colour red{82, 90, 240};
    // In the last case red's chroma offset (-38, 112) has length 118, scaled by the target's 50
    // over the source's 87 to about 68; along (0.6, 0.8) that is 40 and 54 once truncated, hence
    // Cb 168 and Cr 182. Pixels that do not match keep their colour but still lose byte 3.
    Expect({
               {"red matches its own colour", red, {0, 128, 128}, 1, Rgb(255, 0, 0) | kAlpha, Gray(77)},
               {"4 degrees off red does not match at 1", red, {0, 128, 128}, 1, Rgb(255, 0, 20) | kAlpha,
                Rgb(255, 0, 20)},
               {"gray 128 (Y 126) takes red's chroma, clamped per channel", {126, 128, 128}, red, 90,
                Gray(128) | kAlpha, Rgb(255, 52, 51)},
               {"red is 112 from gray in Cr, beyond T = 64", {126, 128, 128}, red, 90, Rgb(255, 0, 0) | kAlpha,
                Rgb(255, 0, 0)},
               {"coloured target: Cb 168, Cr 182 rebuilt with red's Y", {0, 100, 210}, {0, 158, 168}, 5,
                Rgb(255, 0, 0), Rgb(163, 17, 158)},
           },
           false);
}

TEST_F(ReplaceColor, LumaAndAlphaSurviveOnYuvFramesAndByteThreeIsClearedOnRgbFrames) {
    const Pixels frame = testing::NoiseFrame(37, 23, 5);
    // One rule for each way of matching, with tolerances wide enough that some noise pixels are
    // replaced.
    const ReplaceColorParams rules[] = {
        Rule({120, 126, 130}, {0, 70, 180}, 300),  // gray source
        Rule({0, 60, 200}, {0, 127, 129}, 60),     // gray target
        Rule({0, 60, 200}, {0, 180, 90}, 60),      // coloured target
    };
    for (const ReplaceColorParams& rule : rules) {
        for (const bool yuv : {true, false}) {
            const Pixels out = Replaced(vexlor(), yuv, frame, rule);
            std::size_t changed = 0;
            for (std::size_t i = 0; i < frame.size(); ++i) {
                // Luma and alpha are the upper two bytes of a YUV pixel, so one shift compares
                // both; the chroma sits in the lower two.
                if (yuv) ASSERT_EQ(out[i] >> 16, frame[i] >> 16) << i;
                else ASSERT_EQ(out[i] >> 24, 0u) << i;
                changed += (out[i] & 0xFFFF) != (frame[i] & 0xFFFF);
            }
            // Without this check, a rule that matched no pixel would pass the YUV comparison above
            // unnoticed.
            EXPECT_GT(changed, 0u) << "a rule that replaces something";
        }
    }
}

TEST_F(ReplaceColor, AYuvFrameOfMorePixelsThanChromaPairsGivesWhatSmallerFramesGive) {
    // Every (Cr, Cb) pair twice, with different Y and alpha each time, in one frame of 2 x 65536
    // pixels, against the same pixels in frames of 256 rows of 256.
    constexpr int kPairs = 65536;
    Pixels frame(2 * kPairs);
    for (uint32_t k = 0; k < frame.size(); ++k) frame[k] = (k & 0xFFFF) | ((k * 2654435761u) & 0xFFFF0000u);
    const ReplaceColorParams rules[] = {
        Rule({0, 60, 200}, {0, 127, 129}, 60),   // gray target
        Rule({0, 60, 200}, {0, 180, 90}, 60),    // coloured target
        Rule({0, 140, 20}, {0, 200, 200}, 10),   // hue near pi, where the distance wraps
    };
    for (const ReplaceColorParams& rule : rules) {
        const testing::BoundCall method = testing::Bind(methods::ReplaceColor_YUV, rule);
        const Pixels whole = testing::HostResult(vexlor(), method, 512, 256, frame);
        for (int part = 0; part < 2; ++part) {
            const Pixels half(frame.begin() + part * kPairs, frame.begin() + (part + 1) * kPairs);
            const Pixels expected = testing::HostResult(vexlor(), method, 256, 256, half);
            for (int k = 0; k < kPairs; ++k) {
                ASSERT_EQ(whole[std::size_t(part) * kPairs + k], expected[std::size_t(k)])
                    << "pixel " << part * kPairs + k << ", rule with Cb " << rule.nOriCb;
            }
        }
    }
}

TEST_F(ReplaceColor, AnRgbFrameOfMorePixelsThanChromaPairsGivesWhatSmallerFramesGive) {
    // Noise over every byte, with chroma lengths the coloured targets scale past a byte and, for
    // a target far out of range, past 32 bits, against the same pixels in frames of 256 x 256.
    constexpr int kPairs = 65536;
    const Pixels frame = testing::NoiseFrame(512, 256, 11);
    const ReplaceColorParams rules[] = {
        Rule({0, 60, 200}, {0, 180, 90}, 60),          // coloured target
        Rule({0, 140, 20}, {0, 200, 200}, 10),         // hue near pi, where the distance wraps
        Rule({0, 120, 136}, {0, 100000, -70000}, 90),  // a short source length and a huge target one
        Rule({0, 60, 200}, {0, 127, 129}, 60),         // gray target, on the frame itself
    };
    for (const ReplaceColorParams& rule : rules) {
        const testing::BoundCall method = testing::Bind(methods::ReplaceColor_RGB, rule);
        const Pixels whole = testing::HostResult(vexlor(), method, 512, 256, frame);
        std::size_t changed = 0;
        for (int part = 0; part < 2; ++part) {
            const Pixels half(frame.begin() + part * kPairs, frame.begin() + (part + 1) * kPairs);
            const Pixels expected = testing::HostResult(vexlor(), method, 256, 256, half);
            for (int k = 0; k < kPairs; ++k) {
                const std::size_t at = std::size_t(part) * kPairs + std::size_t(k);
                ASSERT_EQ(whole[at], expected[std::size_t(k)]) << "pixel " << at << ", rule with Cb " << rule.nOriCb;
                changed += whole[at] != (frame[at] & 0xFFFFFF);
            }
        }
        EXPECT_GT(changed, 0u) << "a rule that replaces something, rule with Cb " << rule.nOriCb;
    }
}

}  // namespace
}  // namespace vexlor
