// Sizes that a parameter decides on its own (the Gaussian mask and padded frame, the radial blur's
// tables, the pencil sketch's stroke table) are checked on every frame, with pixels or without:
// one that does not fit the library's 32-bit sizes, or is negative, fails the call before anything
// is read. The frames and tables given here are far shorter than such sizes, so any read would run
// past them.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "TestSupport.h"
#include "fuzz/Calls.h"

namespace vexlor {
namespace {

using calls::Call;

struct Oversized {
    const char* what;
    Slot method;
    int32_t width, height;
    int parameter = -1;  // the index among the call's integers of the one set to `value`, if any
    int32_t value = 0;
};

constexpr Oversized kCases[] = {
    {"a Gaussian radius of 2^31 - 1 on an empty frame", Slot::GaussianBlur, 0, 0, 0, INT32_MAX},
    {"a Gaussian radius of 2^31 - 1 on a 1 x 1 frame", Slot::GaussianBlur, 1, 1, 0, INT32_MAX},
    {"a Gaussian radius of 2^30 on an empty frame", Slot::GaussianBlur, 0, 0, 0, 1 << 30},
    {"a Gaussian border past 2^31 bytes on a 3 x 2 frame", Slot::GaussianBlur, 3, 2, 0, 11586},
    {"radial blur tables of 2^29 entries on an empty frame", Slot::RadialBlur, 0, 0, 1, 1 << 29},
    {"radial blur tables of 2^31 - 1 entries on an empty frame", Slot::RadialBlur, 0, 0, 1, INT32_MAX},
    {"radial blur tables of 2^29 entries on a 4 x 4 frame", Slot::RadialBlur, 4, 4, 1, 1 << 29},
    {"radial blur tables of a negative length on a 4 x 4 frame", Slot::RadialBlur, 4, 4, 1, -1},
    {"a stroke table past 2^31 bytes for an empty frame 2^31 - 1 rows high", Slot::PencilSketch, 0, INT32_MAX},
    {"a stroke table past 2^31 bytes for an empty frame 2^31 - 1 columns wide", Slot::PencilSketch, INT32_MAX, 0},
};

class OversizedParameter : public testing::EffectTest {};

TEST_F(OversizedParameter, FailsTheCallBeforeAnythingIsRead) {
    for (const Oversized& c : kCases) {
        for (const bool onDevice : {false, true}) {
            Call call = calls::OrdinaryCall(c.method, c.width, c.height);
            if (c.parameter >= 0) call.ints[c.parameter] = c.value;
            call.frame.clear();
            call.onDevice = onDevice;
            const calls::Outcome outcome = calls::Make(vexlor(), call);
            EXPECT_EQ(outcome.code, E_FAIL) << c.what << (onDevice ? ", device frame" : ", host frame");
            EXPECT_EQ(calls::ContractBreach(call, outcome), "") << c.what;
        }
    }
}

}  // namespace
}  // namespace vexlor
