// The Gaussian blur on padded frames: the two passes, the border, the ways a frame comes in, and
// the input it refuses.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "TestSupport.h"

namespace vexlor {
namespace {

using testing::Gray;
using testing::Pixels;
using Ints = std::vector<int32_t>;

int Padded(int side, int radius) { return ((side + 2 * radius) / 16 + 1) * 16; }

// One call of GaussianBlur on a padded frame; `frame` is W' x H' pixels.
struct GaussianCall {
    int width, height, radius;
    Ints mask, columns, rows;
    Pixels frame;
    bool onDevice = false;
    uint8_t bCopyToHost = 1;

    int paddedWidth() const { return Padded(width, radius); }
    int paddedHeight() const { return Padded(height, radius); }
    std::size_t index(int x, int y) const { return std::size_t(y + radius) * paddedWidth() + x + radius; }

    // A zero padded frame with picture pixel (x, y) = pixel(x, y).
    static GaussianCall Picture(int width, int height, int radius, Ints mask, Ints columns, Ints rows,
                                const std::function<uint32_t(int, int)>& pixel) {
        GaussianCall call{width, height, radius, std::move(mask), std::move(columns), std::move(rows), {}};
        call.frame.assign(std::size_t(call.paddedWidth()) * call.paddedHeight(), 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) call.frame[call.index(x, y)] = pixel(x, y);
        return call;
    }

    HRESULT Call(IVexlor& vexlor, uint32_t* pDst) const {
        std::unique_ptr<testing::DeviceFrame> device;
        if (onDevice) device = std::make_unique<testing::DeviceFrame>(frame);
        uint32_t* untouched = reinterpret_cast<uint32_t*>(uintptr_t{0x1234});
        const HRESULT result = vexlor.GaussianBlur(onDevice ? nullptr : frame.data(), pDst, height, width, radius,
                                                   mask.data(), columns.data(), rows.data(),
                                                   onDevice ? device->get() : nullptr, &untouched, bCopyToHost);
        EXPECT_EQ(untouched, reinterpret_cast<uint32_t*>(uintptr_t{0x1234})) << "nothing is stored through ppDevDst";
        return result;
    }

    Pixels Run(IVexlor& vexlor) const {
        Pixels out = testing::Untouched(frame.size());
        EXPECT_EQ(Call(vexlor, out.data()), S_OK);
        return out;
    }
};

class GaussianBlur : public testing::EffectTest {};

TEST_F(GaussianBlur, RadiusZeroWithMatchingDivisorsGivesThePictureBackWithAZeroBorder) {
    GaussianCall call{5, 3, 0, {7}, Ints(5, 7), Ints(3, 7), testing::NoiseFrame(16, 16)};
    Pixels expected(call.frame.size(), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) expected[call.index(x, y)] = call.frame[call.index(x, y)] & 0x00FFFFFF;
    EXPECT_EQ(call.Run(vexlor()), expected);
}

TEST_F(GaussianBlur, EdgeDivisorsMakeTheAverageUnbiasedOverAZeroBorder) {
    // Mask (1, 2, 1): 30, 60, 90 -> (60 + 60) / 3, (30 + 120 + 90) / 4, (60 + 180) / 3 along the row,
    // then twice that over 2 down the column, the zero rows above and below adding nothing.
    const uint32_t row[] = {30, 60, 90};
    const GaussianCall call =
        GaussianCall::Picture(3, 1, 1, {1, 2, 1}, {3, 4, 3}, {2}, [&](int x, int) { return Gray(row[x]); });
    Pixels expected(call.frame.size(), 0);
    expected[call.index(0, 0)] = Gray(40), expected[call.index(1, 0)] = Gray(60), expected[call.index(2, 0)] = Gray(80);
    for (const bool onDevice : {false, true}) {
        GaussianCall c = call;
        c.onDevice = onDevice;
        EXPECT_EQ(c.Run(vexlor()), expected) << (onDevice ? "device frame" : "host frame");
    }
}

TEST_F(GaussianBlur, TheRowPassReadsTheCallersBorderAndTheColumnPassOnlyPictureRows) {
    // A 1 x 1 picture, radius 1, box mask: the border pixels beside it count, those above and below
    // do not, because the column pass reads the row pass, which is zero outside the picture.
    GaussianCall call = GaussianCall::Picture(1, 1, 1, {1, 1, 1}, {3}, {1}, [](int, int) { return Gray(60); });
    call.frame[call.index(-1, 0)] = Gray(90), call.frame[call.index(1, 0)] = Gray(30);
    call.frame[call.index(0, -1)] = Gray(200), call.frame[call.index(0, 1)] = Gray(200);
    const Pixels out = call.Run(vexlor());
    EXPECT_EQ(out[call.index(0, 0)], Gray(60));
    EXPECT_EQ(out[call.index(-1, 0)], 0u);
}

TEST_F(GaussianBlur, QuotientsAreCombinedWithoutMasking) {
    // Mask (2) over divisor 1: the row pass turns 200 into 400 = 0x190, spilling 1 into byte 1; the
    // column pass doubles both bytes into 0x120 | 0x200.
    const GaussianCall call = GaussianCall::Picture(1, 1, 0, {2}, {1}, {1}, [](int, int) { return 200u; });
    EXPECT_EQ(call.Run(vexlor())[call.index(0, 0)], 0x320u);
}

TEST_F(GaussianBlur, ThePaddedFrameIsCopiedInAndOutWhole) {
    // 100 x 50 with radius 3 is a 112 x 64 frame: 28672 bytes, every one written, none beyond.
    GaussianCall call{100, 50, 3, Ints(7, 1), Ints(100, 7), Ints(50, 7), testing::NoiseFrame(112, 64)};
    ASSERT_EQ(call.paddedWidth() * call.paddedHeight() * 4, 28672);
    Pixels out = testing::Untouched(call.frame.size() + 1);
    ASSERT_EQ(call.Call(vexlor(), out.data()), S_OK);
    EXPECT_EQ(out[call.frame.size() - 1], 0u);
    EXPECT_EQ(out.back(), testing::Untouched(1)[0]);
}

TEST_F(GaussianBlur, PDstIsWrittenWhateverCopyToHostHolds) {
    GaussianCall call = GaussianCall::Picture(20, 9, 2, {1, 4, 6, 4, 1}, Ints(20, 16), Ints(9, 16),
                                              [](int x, int y) { return Gray(uint32_t(x * 12 + y)); });
    const Pixels expected = call.Run(vexlor());
    for (const uint8_t bCopyToHost : {0, 2}) {
        for (const bool onDevice : {false, true}) {
            call.bCopyToHost = bCopyToHost, call.onDevice = onDevice;
            EXPECT_EQ(call.Run(vexlor()), expected) << "bCopyToHost " << int(bCopyToHost);
        }
    }
}

TEST_F(GaussianBlur, BadInputIsRejectedAndNothingIsWritten) {
    const GaussianCall good{4, 4, 1, {1, 2, 1}, Ints(4, 4), Ints(4, 4), testing::NoiseFrame(16, 16)};
    struct Bad {
        const char* what;
        GaussianCall call;
    };
    auto with = [&](auto change) {
        GaussianCall call = good;
        change(call);
        return call;
    };
    const Bad cases[] = {
        {"a zero column divisor", with([](GaussianCall& c) { c.columns[3] = 0; })},
        {"a zero row divisor", with([](GaussianCall& c) { c.rows[0] = 0; })},
        {"a negative radius", with([](GaussianCall& c) { c.radius = -1; })},
        {"a padded frame beyond 32-bit sizes", with([](GaussianCall& c) { c.radius = INT_MAX / 2; })},
        {"a picture whose padded frame is too large", with([](GaussianCall& c) { c.width = c.height = 30000; })},
    };
    for (const Bad& bad : cases) {
        Pixels out = testing::Untouched(good.frame.size());
        EXPECT_EQ(bad.call.Call(vexlor(), out.data()), E_FAIL) << bad.what;
        EXPECT_EQ(out, testing::Untouched(good.frame.size())) << bad.what;
    }
    const Ints& mask = good.mask;
    const Ints& sums = good.columns;
    const int32_t* tables[][3] = {{nullptr, sums.data(), sums.data()},
                                  {mask.data(), nullptr, sums.data()},
                                  {mask.data(), sums.data(), nullptr}};
    for (const auto& table : tables) {
        Pixels out = testing::Untouched(good.frame.size());
        EXPECT_EQ(vexlor().GaussianBlur(good.frame.data(), out.data(), 4, 4, 1, table[0], table[1], table[2], nullptr,
                                        nullptr, 1),
                  E_FAIL);
        EXPECT_EQ(out, testing::Untouched(good.frame.size()));
    }
}

}  // namespace
}  // namespace vexlor
