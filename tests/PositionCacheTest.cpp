// The positions that fish-eye and kaleidoscope keep between the calls of one effect object: a
// call that repeats the last one resamples through them, and whatever changes in between, each
// call gives the bytes it gives on a fresh object, the padding of the buffer it hands out too.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using testing::Pixels;

// Runs sequences of calls on one long-lived effect object and compares each result, padding
// included, with that of an object that has kept nothing. A step bundles a bound method with its
// frame size and a choice of input; ResultWithPadding makes the call and reads the device buffer
// back. A repeated call stores its positions and a later repeat can read them, so the order and
// number of calls matter in both tests.
struct Step {
    const char* what;
    testing::BoundCall method;
    int width, height;
    int frame;  // which of two input frames
};

// The handed-out result of a call, with the padding of its buffer.
Pixels ResultWithPadding(IVexlor& vexlor, const Step& step, const Pixels& frame) {
    // Stays null if the call hands nothing out. EXPECT_EQ records a bad status but carries on, so
    // the null check is what stops the download.
    uint32_t* result = nullptr;
    Pixels out(frame.size());
    const FrameArguments arguments{step.width, step.height, frame.data(), out.data(), 1, nullptr, &result, 1};
    EXPECT_EQ(step.method(vexlor, arguments), S_OK) << step.what;
    if (result == nullptr) return {};
    // The host copy has room for width x height pixels only, so the padding has to be read from
    // the device buffer.
    return testing::Download(result, std::size_t(frame::PaddedPixelCount(int64_t(step.width) * step.height)));
}

class PositionCache : public testing::EffectTest {};

TEST_F(PositionCache, EveryCallOfASequenceGivesWhatItGivesOnAFreshObject) {
    const FishEyeParams lens{0.02f, 0.9f, 30, 20}, otherLens{0.02f, 0.9f, 31, 20};
    const KaleidoscopeParams wedges{0.4f, 6, 20, 10};
    auto fishEye = [](const FishEyeParams& p) { return testing::Bind(methods::FishEye_NoInverse, p); };
    auto inverse = [](const FishEyeParams& p) { return testing::Bind(methods::FishEye_Inverse, p); };
    auto kaleidoscope = [](const KaleidoscopeParams& p) { return testing::Bind(methods::Kaleidoscope, p); };
    // Starts from a new copy of wedges each time, so every variant differs from the kept
    // parameters in one field.
    auto with = [&](auto change) {
        KaleidoscopeParams p = wedges;
        change(p);
        return kaleidoscope(p);
    };
    // Order matters: three equal calls compute, store and then reuse positions, and the steps
    // after them change the frame, the mapping, a parameter or the size while those positions may
    // still be held.
    const Step steps[] = {
        {"fish-eye", fishEye(lens), 61, 37, 0},
        {"fish-eye again", fishEye(lens), 61, 37, 0},
        {"fish-eye through kept positions", fishEye(lens), 61, 37, 0},
        {"another frame", fishEye(lens), 61, 37, 1},
        {"the inverse mapping", inverse(lens), 61, 37, 1},
        {"the inverse again", inverse(lens), 61, 37, 1},
        {"the inverse through kept positions", inverse(lens), 61, 37, 1},
        {"another centre", fishEye(otherLens), 61, 37, 1},
        {"curvature", fishEye({0.05f, 0.9f, 31, 20}), 61, 37, 1},
        {"radius", fishEye({0.05f, 0.5f, 31, 20}), 61, 37, 1},
        {"centre row", fishEye({0.05f, 0.5f, 31, 21}), 61, 37, 1},
        {"kaleidoscope", kaleidoscope(wedges), 61, 37, 0},
        {"kaleidoscope again", kaleidoscope(wedges), 61, 37, 0},
        {"kaleidoscope through kept positions", kaleidoscope(wedges), 61, 37, 0},
        {"another frame", kaleidoscope(wedges), 61, 37, 1},
        {"angle", with([](KaleidoscopeParams& p) { p.angle2 = 0.5f; }), 61, 37, 1},
        {"segments", with([](KaleidoscopeParams& p) { p.segmentNum = 5; }), 61, 37, 1},
        {"source column", with([](KaleidoscopeParams& p) { p.xOffset = 21; }), 61, 37, 1},
        {"source row", with([](KaleidoscopeParams& p) { p.yOffset = 11; }), 61, 37, 1},
        {"the kept parameters again", kaleidoscope(wedges), 61, 37, 1},
        {"and again", kaleidoscope(wedges), 61, 37, 1},
        {"a wider frame", kaleidoscope(wedges), 62, 37, 1},
        {"a taller frame", kaleidoscope(wedges), 61, 38, 1},
        {"fish-eye on the last frame size", fishEye(lens), 61, 38, 1},
    };
    for (const Step& step : steps) {
        // Frame 1 is generated one row taller and then cut to the step's size: for 61 x 37, 61 x
        // 38 = 2318 pixels are made and the first 2257 used.
        const Pixels frame = testing::NoiseFrame(step.width, step.height + step.frame);
        const Pixels input(frame.begin(), frame.begin() + std::ptrdiff_t(step.width) * step.height);
        // Built anew for every step, so the expected result can't come from positions an earlier
        // step left behind.
        Vexlor fresh;
        const Pixels expected = ResultWithPadding(fresh, step, input);
        EXPECT_EQ(ResultWithPadding(vexlor(), step, input), expected) << step.what;
    }
}

TEST_F(PositionCache, AFailedCallKeepsNoPositions) {
    const testing::BoundCall lens = testing::Bind(methods::FishEye_NoInverse, FishEyeParams{0.02f, 0.9f, 30, 20});
    const Pixels frame = testing::NoiseFrame(40, 30);
    const Step step{"fish-eye", lens, 40, 30, 0};
    Vexlor fresh;
    // Taken before launches are made to fail, as the reference for every later call.
    const Pixels expected = ResultWithPadding(fresh, step, frame);
    ASSERT_EQ(ResultWithPadding(vexlor(), step, frame), expected);
    // The second call would store the positions; its launch fails.
    device::testing::FailLaunches(true);
    Pixels out(frame.size());
    EXPECT_EQ(lens(vexlor(), {40, 30, frame.data(), out.data(), 1, nullptr, nullptr, 1}), E_FAIL);
    // Launches must work again before the loop, whose three calls leave room to compute, store and
    // reuse positions after the failure.
    device::testing::FailLaunches(false);
    for (int call = 0; call < 3; ++call) EXPECT_EQ(ResultWithPadding(vexlor(), step, frame), expected) << call;
}

}  // namespace
}  // namespace vexlor
