// The Gaussian blur on padded frames: the two passes, the border, the padded frame copied whole,
// and the input it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#if defined(__linux__)
#include <sys/resource.h>
#endif

// Under AddressSanitizer the CPU backend keeps no block between calls.
#if defined(__SANITIZE_ADDRESS__)
#define VEXLOR_KEEPS_NO_BLOCKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VEXLOR_KEEPS_NO_BLOCKS 1
#endif
#endif
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using Ints = std::vector<int32_t>;

int Padded(int side, int radius) { return ((side + 2 * radius) / 16 + 1) * 16; }

// A width x height picture and the tables of its blur, in a padded frame of W' x H' pixels.
struct PaddedPicture {
    int width, height, radius;
    Ints mask, columns, rows;
    Pixels frame;

    int paddedWidth() const { return Padded(width, radius); }
    int paddedHeight() const { return Padded(height, radius); }
    std::size_t index(int x, int y) const { return std::size_t(y + radius) * paddedWidth() + x + radius; }

    // A zero padded frame with picture pixel (x, y) = pixel(x, y).
    static PaddedPicture Of(int width, int height, int radius, Ints mask, Ints columns, Ints rows,
                            const std::function<uint32_t(int, int)>& pixel) {
        PaddedPicture picture{width, height, radius, std::move(mask), std::move(columns), std::move(rows), {}};
        picture.frame.assign(std::size_t(picture.paddedWidth()) * picture.paddedHeight(), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) picture.frame[picture.index(x, y)] = pixel(x, y);
        return picture;
    }

    GaussianBlurParams Params() const { return {radius, mask.data(), columns.data(), rows.data()}; }
    testing::BoundCall Bound() const { return testing::Bind(methods::GaussianBlur, Params()); }
};

// The padded frame the call writes to pDst.
Pixels Blurred(IVexlor& vexlor, const PaddedPicture& picture) {
    return testing::HostResult(vexlor, picture.Bound(), picture.width, picture.height, picture.frame);
}

class GaussianBlur : public testing::EffectTest {};

TEST_F(GaussianBlur, RadiusZeroWithMatchingDivisorsGivesThePictureBackWithAZeroBorder) {
    const PaddedPicture picture{5, 3, 0, {7}, Ints(5, 7), Ints(3, 7), testing::NoiseFrame(16, 16)};
    Pixels expected(picture.frame.size(), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) expected[picture.index(x, y)] = picture.frame[picture.index(x, y)] & 0x00FFFFFF;
    EXPECT_EQ(Blurred(vexlor(), picture), expected);
}

TEST_F(GaussianBlur, EdgeDivisorsMakeTheAverageUnbiasedOverAZeroBorder) {
    // Mask (1, 2, 1): 30, 60, 90 -> (60 + 60) / 3, (30 + 120 + 90) / 4, (60 + 180) / 3 along the row,
    // then twice that over 2 down the column, the zero rows above and below adding nothing.
    const uint32_t row[] = {30, 60, 90};
    const PaddedPicture picture =
        PaddedPicture::Of(3, 1, 1, {1, 2, 1}, {3, 4, 3}, {2}, [&](int x, int) { return Gray(row[x]); });
    Pixels expected(picture.frame.size(), 0);
    expected[picture.index(0, 0)] = Gray(40), expected[picture.index(1, 0)] = Gray(60);
    expected[picture.index(2, 0)] = Gray(80);
    EXPECT_EQ(Blurred(vexlor(), picture), expected);
}

TEST_F(GaussianBlur, TheRowPassReadsTheCallersBorderAndTheColumnPassOnlyPictureRows) {
    // A 1 x 1 picture, radius 1, box mask: the border pixels beside it count, those above and below
    // do not, because the column pass reads the row pass, which is zero outside the picture.
    PaddedPicture picture = PaddedPicture::Of(1, 1, 1, {1, 1, 1}, {3}, {1}, [](int, int) { return Gray(60); });
    picture.frame[picture.index(-1, 0)] = Gray(90), picture.frame[picture.index(1, 0)] = Gray(30);
    picture.frame[picture.index(0, -1)] = Gray(200), picture.frame[picture.index(0, 1)] = Gray(200);
    const Pixels out = Blurred(vexlor(), picture);
    EXPECT_EQ(out[picture.index(0, 0)], Gray(60));
    EXPECT_EQ(out[picture.index(-1, 0)], 0u);
}

TEST_F(GaussianBlur, QuotientsAreCombinedWithoutMasking) {
    // Mask (2) over divisor 1: the row pass turns 200 into 400 = 0x190, spilling 1 into byte 1; the
    // column pass doubles both bytes into 0x120 | 0x200.
    const PaddedPicture picture = PaddedPicture::Of(1, 1, 0, {2}, {1}, {1}, [](int, int) { return 200u; });
    EXPECT_EQ(Blurred(vexlor(), picture)[picture.index(0, 0)], 0x320u);
}

TEST_F(GaussianBlur, ThePaddedFrameIsCopiedInAndOutWhole) {
    // 100 x 50 with radius 3 is a 112 x 64 frame: 28672 bytes, every one written, none beyond.
    const PaddedPicture picture{100, 50, 3, Ints(7, 1), Ints(100, 7), Ints(50, 7), testing::NoiseFrame(112, 64)};
    ASSERT_EQ(picture.paddedWidth() * picture.paddedHeight() * 4, 28672);
    const Pixels out = testing::HostResult(vexlor(), picture.Bound(), 100, 50, picture.frame,
                                    {.hostPixels = picture.frame.size() + 1});
    EXPECT_EQ(out[picture.frame.size() - 1], 0u);
    EXPECT_EQ(out.back(), testing::Untouched(1)[0]);
}

// The blur as one thread computes it, one tap after another: byte c of every pixel times its weight,
// summed with wrap-around in 32 bits, the sum divided as signed with truncation (INT_MIN / -1
// wrapping to INT_MIN), and the three quotients combined without masking. Positions outside the
// picture are zero in both passes.
Pixels ReferenceBlur(const PaddedPicture& picture) {
    const int w = picture.paddedWidth(), r = picture.radius;
    auto pass = [&](const Pixels& source, int stride, const Ints& divisors, bool alongRows) {
        Pixels out(source.size(), 0);
        for (int y = r; y < picture.height + r; ++y) {
            for (int x = r; x < picture.width + r; ++x) {
                const std::size_t at = std::size_t(y) * w + x;
                uint32_t packed = 0;
                for (int c = 0; c < 3; ++c) {
                    uint32_t sum = 0;
                    for (int k = 0; k <= 2 * r; ++k) {
                        const uint32_t pixel = source[at + std::ptrdiff_t(k - r) * stride];
                        sum += static_cast<uint32_t>(picture.mask[k]) * (pixel >> 8 * c & 0xFF);
                    }
                    const int64_t divisor = divisors[alongRows ? x - r : y - r];
                    packed |= static_cast<uint32_t>(int64_t{static_cast<int32_t>(sum)} / divisor) << 8 * c;
                }
                out[at] = packed;
            }
        }
        return out;
    };
    return pass(pass(picture.frame, 1, picture.columns, true), w, picture.rows, false);
}

TEST_F(GaussianBlur, EveryFormOfTheSumsAndQuotientsGivesWhatOneTapAfterAnotherGives) {
    // The call takes its sums in pairs of taps where every weight fits in 16 bits, and its
    // quotients in single precision where no sum can reach 2^24; the cases sit on both sides of
    // each bound, with the caller's border full of noise, which the row pass reads.
    auto gaussian = [](int radius, int scale) {
        Ints mask;
        for (int k = -radius; k <= radius; ++k)
            mask.push_back(int32_t(std::lround(scale * std::exp(-k * k / (2.0 * radius * radius / 9)))));
        return mask;
    };
    auto sum = [](const Ints& mask) {
        int32_t total = 0;
        for (const int32_t w : mask) total += w;
        return total;
    };
    auto varied = [](int count, int32_t first, int32_t step) {
        Ints values;
        for (int k = 0; k < count; ++k) values.push_back(first + k * step);
        return values;
    };
    const Ints blur8 = gaussian(8, 4096);
    // Sums of 32767 x 513 = 16809471 > 2^24 on a gray of 171, which a float rounds to an even
    // neighbour.
    const Ints justPast = {32767, 32767, 32767};
    const Ints signed16 = {-32768, 32767, -1, 12345, -23456, 32767, -32768, 7, 0};
    const Ints above16 = {32768, 1, 5}, below16 = {-32769, 2, 1};
    const Ints wrapping = {1 << 30, 3 << 28, -(1 << 29), 1 << 30, 77777777};
    const Ints longBox(2 * 300 + 1, 40000), longPairs(2 * 512 + 1, 3);
    const struct {
        const char* what;
        int width, height, radius;
        Ints mask, columns, rows;
        bool gray;
    } cases[] = {
        {"16-bit pairs, single-precision quotients", 37, 21, 8, blur8, Ints(37, sum(blur8)), Ints(21, sum(blur8))},
        {"16-bit pairs, varied divisors", 40, 18, 8, blur8, varied(40, 20000, 97), varied(18, 31000, -61)},
        {"16-bit pairs, sums just past 2^24", 5, 3, 1, justPast, Ints(5, 1), Ints(3, 1 << 20), true},
        {"16-bit pairs of both signs, negative divisors", 19, 9, 4, signed16, varied(19, -20, 1), varied(9, -300, 37)},
        {"a weight of 2^15", 17, 5, 1, above16, varied(17, 3, 5), varied(5, 1, 2)},
        {"a weight of -2^15 - 1", 17, 5, 1, below16, varied(17, 3, 5), varied(5, -1, -2)},
        {"sums that wrap", 21, 6, 2, wrapping, varied(21, -1000003, 100001), varied(6, 999, -401)},
        {"more taps than a launch's table", 3, 2, 300, longBox, Ints(3, 601 * 40000), Ints(2, 601 * 40000)},
        {"more pairs than a launch's table", 3, 2, 512, longPairs, Ints(3, 1025 * 3), Ints(2, 1025 * 3)},
    };
    for (const auto& c : cases) {
        PaddedPicture picture{c.width, c.height, c.radius, c.mask, c.columns, c.rows, {}};
        picture.frame = c.gray ? Pixels(std::size_t(picture.paddedWidth()) * picture.paddedHeight(), Gray(171))
                               : testing::NoiseFrame(picture.paddedWidth(), picture.paddedHeight());
        EXPECT_EQ(Blurred(vexlor(), picture), ReferenceBlur(picture)) << c.what;
    }
}

TEST_F(GaussianBlur, BadInputIsRejectedAndNothingIsWritten) {
    const PaddedPicture good{4, 4, 1, {1, 2, 1}, Ints(4, 4), Ints(4, 4), testing::NoiseFrame(16, 16)};
    const int32_t* const mask = good.mask.data();
    const int32_t* const sums = good.columns.data();
    Ints zeroColumn = good.columns, zeroRow = good.rows;
    zeroColumn[3] = 0, zeroRow[0] = 0;
    const struct {
        const char* what;
        int width, height;
        GaussianBlurParams params;
    } cases[] = {
        {"a zero column divisor", 4, 4, {1, mask, zeroColumn.data(), sums}},
        {"a zero row divisor", 4, 4, {1, mask, sums, zeroRow.data()}},
        {"a negative radius", 4, 4, {-1, mask, sums, sums}},
        {"a padded frame beyond 32-bit sizes", 4, 4, {INT_MAX / 2, mask, sums, sums}},
        {"a picture whose padded frame is too large", 30000, 30000, {1, mask, sums, sums}},
        {"no mask", 4, 4, {1, nullptr, sums, sums}},
        {"no column divisors", 4, 4, {1, mask, nullptr, sums}},
        {"no row divisors", 4, 4, {1, mask, sums, nullptr}},
    };
    for (const auto& c : cases) {
        testing::ExpectFailsWritingNothing(vexlor(), testing::Bind(methods::GaussianBlur, c.params), c.width,
                                           c.height, good.frame, c.what);
    }
}

#if defined(__linux__) && !defined(VEXLOR_KEEPS_NO_BLOCKS)
// Page faults of the process so far.
long PageFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

TEST_F(GaussianBlur, ACallLikeTheLastOneTakesNoPageFaults) {
    // 640 x 360 in a frame padded by 8: its buffers of 672 x 384 pixels lie just under a megabyte.
    const PaddedPicture picture = PaddedPicture::Of(640, 360, 8, Ints(17, 1), Ints(640, 17), Ints(360, 17),
                                                    [](int x, int y) { return uint32_t(x * 2654435761u ^ y); });
    Pixels out(picture.frame.size());
    uint32_t* result = nullptr;
    const FrameArguments arguments{640, 360, picture.frame.data(), out.data(), 1, nullptr, &result, 1};
    ASSERT_EQ(methods::GaussianBlur(vexlor(), arguments, picture.Params()), S_OK);
    // The system may fault a page now and then of its own accord (memory balancing): the fewest of
    // several calls counts, where buffers taken afresh would fault in hundreds of pages each call.
    long fewest = LONG_MAX;
    for (int call = 0; call < 10; ++call) {
        const long before = PageFaults();
        ASSERT_EQ(methods::GaussianBlur(vexlor(), arguments, picture.Params()), S_OK);
        fewest = std::min(fewest, PageFaults() - before);
    }
    EXPECT_EQ(fewest, 0);
}
#endif

}  // namespace
}  // namespace vexlor
