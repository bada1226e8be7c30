// The radial blur: the sampling arithmetic, the ways a frame comes in and goes out, and failures.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "FrameCalls.h"
#include "TestSupport.h"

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

// One call of RadialBlur; the defaults are one sample of the pixel itself, from a host frame.
struct RadialBlurCall {
    int width, height;
    Pixels frame;
    int degree = 1;
    Table scaleX = {65536}, scaleY = {65536}, offsetY = {0};
    bool onDevice = false;

    testing::FrameMethod method(IVexlor& vexlor, int32_t tableLength) const {
        return [this, &vexlor, tableLength](const uint32_t* pSrc, uint32_t* pDst, uint32_t* pDevSrc,
                                            uint32_t** ppDevDst, uint8_t bCopyToHost) {
            return vexlor.RadialBlur(pSrc, pDst, height, width, degree, scaleX.data(), scaleY.data(), offsetY.data(),
                                     tableLength, pDevSrc, ppDevDst, bCopyToHost);
        };
    }
    Pixels Run(IVexlor& vexlor) const {
        return testing::RunOn(frame, onDevice, method(vexlor, int32_t(scaleX.size())));
    }
};

class RadialBlur : public testing::EffectTest {};

struct SamplingCase {
    const char* behaviour;
    RadialBlurCall call;
    Pixels expected;
};

TEST_F(RadialBlur, SamplesFollowTheFixedPointArithmetic) {
    const SamplingCase cases[] = {
        {"one sample at scale 1 is the pixel itself, byte 3 cleared", {3, 2, SmallFrame()},
         testing::WithoutAlpha(SmallFrame())},
        {"sample k at X scale 1 lies k columns right, running into the next row and off the frame",
         {3, 2, SmallFrame(), 2, {65536, 65536}, {65536, 65536}, {0, 0}}, Grays({15, 25, 35, 45, 55, 30})},
        {"three samples of 255 average to 254", {3, 2, testing::Filled(3, 2, Gray(255)), 3, {0, 0, 0}, {0, 0, 0},
         {0, 0, 0}}, Grays({254, 254, 254, 254, 254, 254})},
        {"a Y offset of 1 reads the row below; below the last row reads zero",
         {3, 2, SmallFrame(), 1, {65536}, {65536}, {1}}, Grays({40, 50, 60, 0, 0, 0})},
        {"shifts round toward minus infinity: -0.5 rows is row -1", {3, 2, SmallFrame(), 1, {65536}, {32768}, {-1}},
         Grays({0, 0, 0, 10, 20, 30})},
        {"samples past the tables read factor 0 and offset 0: pixel 0", {3, 2, SmallFrame(), 2},
         Grays({10, 15, 20, 25, 30, 35})},
    };
    for (const SamplingCase& c : cases) {
        for (const bool onDevice : {false, true}) {
            RadialBlurCall call = c.call;
            call.onDevice = onDevice;
            EXPECT_EQ(call.Run(vexlor()), c.expected) << c.behaviour << (onDevice ? ", device frame" : ", host frame");
        }
    }
}

TEST_F(RadialBlur, ADegreeBelowOneCopiesTheFrameExactlyByteThreeIncluded) {
    const Pixels frame = testing::NoiseFrame(29, 11);
    for (const int degree : {0, -5, INT_MIN}) {
        for (const bool onDevice : {false, true}) {
            RadialBlurCall call{29, 11, frame, degree};
            call.onDevice = onDevice;
            EXPECT_EQ(call.Run(vexlor()), frame) << "degree " << degree;
        }
    }
}

TEST_F(RadialBlur, WithoutCopyToHostPDstIsUntouchedAndTheCallersFrameOnlyRead) {
    const Pixels frame = testing::NoiseFrame(40, 30);
    const RadialBlurCall call{40, 30, frame, 8, Table(8, 60000), Table(8, 60000), Table(8, 2)};
    const Pixels expected = call.Run(vexlor());
    const testing::DeviceFrame device(frame);
    for (const uint8_t bCopyToHost : {0, 2, 255}) {
        for (const testing::DeviceFrame* input : {static_cast<const testing::DeviceFrame*>(nullptr), &device}) {
            const testing::Outcome outcome = testing::CallOn(frame, input, bCopyToHost, call.method(vexlor(), 8));
            ASSERT_EQ(outcome.code, S_OK);
            EXPECT_EQ(outcome.host, testing::Untouched(frame.size())) << "bCopyToHost " << int(bCopyToHost);
            EXPECT_NE(outcome.result, device.get());
            EXPECT_EQ(outcome.handedOut, expected);
        }
    }
    EXPECT_EQ(testing::Download(device.get(), frame.size()), frame);
}

TEST_F(RadialBlur, MissingTablesOrANegativeLengthAreRejectedAndNothingIsWritten) {
    const Pixels frame = testing::NoiseFrame(8, 8);
    const Table table(4, 65536);
    struct Input {
        const int32_t *x, *y, *offset;
        int32_t length;
    };
    const Input inputs[] = {{nullptr, table.data(), table.data(), 4},
                            {table.data(), nullptr, table.data(), 4},
                            {table.data(), table.data(), nullptr, 4},
                            {table.data(), table.data(), table.data(), -1}};
    for (const Input& input : inputs) {
        Pixels out = testing::Untouched(frame.size());
        uint32_t* result = nullptr;
        EXPECT_EQ(vexlor().RadialBlur(frame.data(), out.data(), 8, 8, 4, input.x, input.y, input.offset,
                                      input.length, nullptr, &result, 1),
                  E_FAIL);
        EXPECT_EQ(out, testing::Untouched(frame.size()));
        EXPECT_EQ(result, nullptr);
    }
}

}  // namespace
}  // namespace vexlor
