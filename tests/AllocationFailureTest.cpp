// Every device allocation of every method failed in turn, on every path the method distinguishes
// (RGB and YUV, a host or a device frame, copying to the host or not): the first, then the second,
// and so on until the call asks for no more. Each failed call returns 0x80004005, writes nothing
// to the host, hands nothing out, leaks nothing and leaves the lock free for another thread; the
// next ordinary call on the same object gives the bytes it gives on a fresh one.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/Calls.h"
#include "runtime/Device.h"

namespace vexlor {
namespace {

using calls::Call;
using calls::Outcome;

// More allocations than any call makes: the walk ends well before.
constexpr int kMostAllocations = 64;

std::string PathOf(const Call& call) {
    return std::string(call.onDevice ? "device" : "host") + " frame, bRGB " + std::to_string(call.bRGB) +
           ", bCopyToHost " + std::to_string(call.bCopyToHost);
}

// Whether a call on another thread finishes: it could not while this one held the lock.
bool AnotherThreadCanCall() {
    const auto finished = std::make_shared<std::promise<void>>();
    std::future<void> done = finished->get_future();
    std::thread([finished] {
        IVexlor* other = GetVexlor(0);
        const Call call = calls::OrdinaryCall(Slot::ReplaceColor_RGB, 2, 2);
        calls::Make(*other, call);
        ReleaseVexlor(other);
        finished->set_value();
    }).detach();
    return done.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

bool SameResult(const Outcome& a, const Outcome& b) {
    return a.code == b.code && a.dst == b.dst && a.edge == b.edge && a.gray == b.gray &&
           a.handedOut == b.handedOut && a.deviceFrame == b.deviceFrame;
}

class AllocationFailure : public ::testing::TestWithParam<int> {
protected:
    void TearDown() override { device::testing::FailAllocation(0); }
};

TEST_P(AllocationFailure, EachAllocationFailingInTurnFailsTheCallAndLeavesNothingBehind) {
    const auto method = static_cast<Slot>(GetParam());
    for (const Call& call : calls::Paths(calls::OrdinaryCall(method, 13, 9))) {
        const std::string path = PathOf(call);
        IVexlor* fresh = GetVexlor(0);
        const Outcome expected = calls::Make(*fresh, call);
        ReleaseVexlor(fresh);
        ASSERT_EQ(expected.code, S_OK) << path;

        for (int k = 1;; ++k) {
            ASSERT_LE(k, kMostAllocations) << path << ": the call never runs out of allocations";
            IVexlor* vexlor = GetVexlor(0);
            const std::size_t live = device::testing::LiveAllocations();
            device::testing::StartAllocationLog();
            device::testing::FailAllocation(k);
            const Outcome failed = calls::Make(*vexlor, call);
            device::testing::FailAllocation(0);
            const std::size_t made = device::testing::TakeAllocationLog().size();
            const std::string what = path + ", allocation " + std::to_string(k) + " of " + std::to_string(made);
            if (made < std::size_t(k)) {
                // The walk is over: the call asked for fewer, and none failed.
                EXPECT_TRUE(SameResult(failed, expected)) << what;
                ReleaseVexlor(vexlor);
                break;
            }
            EXPECT_EQ(failed.code, E_FAIL) << what;
            EXPECT_EQ(calls::ContractBreach(call, failed), "") << what;
            EXPECT_EQ(device::testing::LiveAllocations(), live) << what << ": device memory leaked";
            EXPECT_TRUE(AnotherThreadCanCall()) << what << ": the lock is still taken";
            EXPECT_TRUE(SameResult(calls::Make(*vexlor, call), expected)) << what << ": the next call differs";
            ReleaseVexlor(vexlor);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EveryMethod, AllocationFailure, ::testing::Range(0, kSlotCount),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(Traits(static_cast<Slot>(info.param)).name);
                         });

}  // namespace
}  // namespace vexlor
