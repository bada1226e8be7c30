// The CPU backend's worker threads live while effect objects do: they stop when the last object
// is released, so that the library can be unloaded, and the next call starts them again.
#include <gtest/gtest.h>

#include <memory>

#include "TestSupport.h"
#include "interface/Vexlor.h"
#include "runtime/Device.h"

namespace vexlor {
namespace {

// A call with launches split among the workers and a cooperative one; its output.
testing::Pixels ColorEdgeOfNoise(Vexlor& vexlor) {
    const testing::Pixels frame = testing::NoiseFrame(64, 64);
    testing::Pixels out(frame.size());
    uint32_t* result = nullptr;
    EXPECT_EQ(vexlor.ColorEdge(64, 64, frame.data(), out.data(), 2, 1, nullptr, &result, 1), S_OK);
    return out;
}

TEST(WorkerThreads, StopWhenTheLastObjectIsReleasedAndStartAgainAtTheNextCall) {
    // The pool's size: the CPUs this process may run on, or VEXLOR_THREADS.
    const int cores = device::testing::Workers();
    if (cores < 2) GTEST_SKIP() << "one worker: launches run on the calling thread alone";
    testing::Pixels before;
    {
        Vexlor first;
        auto second = std::make_unique<Vexlor>();
        before = ColorEdgeOfNoise(*second);
        EXPECT_EQ(device::testing::RunningWorkerThreads(), cores - 1);
        second.reset();
        EXPECT_EQ(device::testing::RunningWorkerThreads(), cores - 1) << "an object is left";
    }
    EXPECT_EQ(device::testing::RunningWorkerThreads(), 0);

    Vexlor again;
    EXPECT_EQ(device::testing::RunningWorkerThreads(), 0) << "no call yet";
    EXPECT_EQ(ColorEdgeOfNoise(again), before);
    EXPECT_EQ(device::testing::RunningWorkerThreads(), cores - 1);
}

}  // namespace
}  // namespace vexlor
