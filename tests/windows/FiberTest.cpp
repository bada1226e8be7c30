// Cooperative launches on Windows fibers, from the threads a host calls from.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "TestSupport.h"
#include "runtime/Device.h"

namespace vexlor {
namespace {

// Thread t publishes t + 1, waits for the others, and reads its neighbour's.
__global__ void PassToTheLeft(uint32_t* values, uint32_t* neighbours) {
    const uint32_t t = threadIdx.x;
    values[t] = t + 1;
    __syncthreads();
    neighbours[t] = values[(t + 1) % blockDim.x];
}

// Runs one cooperative block on the calling thread and checks what every thread read.
void ExpectACooperativeLaunchRuns() {
    device::DeviceBuffer values, neighbours;
    ASSERT_TRUE(values.Allocate(256 * 4));
    ASSERT_TRUE(neighbours.Allocate(256 * 4));
    ASSERT_EQ(device::Launch<PassToTheLeft>(frame::SingleBlockLaunch(), values.as<uint32_t>(),
                                            neighbours.as<uint32_t>()),
              device::kSuccess);
    const testing::Pixels got = testing::Download(neighbours.as<uint32_t>(), 256);
    for (uint32_t t = 0; t < 256; ++t) ASSERT_EQ(got[t], (t + 1) % 256 + 1) << t;
}

TEST(WindowsFibers, ACallingThreadIsAThreadAgainAfterACooperativeLaunch) {
    std::thread([] {
        ASSERT_FALSE(IsThreadAFiber());
        for (int launch = 0; launch < 3; ++launch) {
            ExpectACooperativeLaunchRuns();
            EXPECT_FALSE(IsThreadAFiber()) << launch;
        }
    }).join();
}

// A host that runs its calls on a fiber of its own: the launch uses that fiber as its scheduler
// and leaves the thread a fiber, on which the host switches back to its first fiber.
struct HostFibers {
    void* first = nullptr;
    bool aFiberDuringTheCall = false;
    bool aFiberAfterTheCall = false;
};

void WINAPI CallFromAHostFiber(void* parameter) {
    auto& host = *static_cast<HostFibers*>(parameter);
    host.aFiberDuringTheCall = IsThreadAFiber();
    ExpectACooperativeLaunchRuns();
    ExpectACooperativeLaunchRuns();
    host.aFiberAfterTheCall = IsThreadAFiber();
    SwitchToFiber(host.first);
}

TEST(WindowsFibers, AHostFiberKeepsRunningThroughACooperativeLaunch) {
    std::thread([] {
        HostFibers host;
        host.first = ConvertThreadToFiber(nullptr);
        ASSERT_NE(host.first, nullptr);
        void* caller = CreateFiber(0, &CallFromAHostFiber, &host);
        ASSERT_NE(caller, nullptr);
        SwitchToFiber(caller);
        DeleteFiber(caller);
        EXPECT_TRUE(host.aFiberDuringTheCall);
        EXPECT_TRUE(host.aFiberAfterTheCall);
        EXPECT_TRUE(ConvertFiberToThread());
    }).join();
}

}  // namespace
}  // namespace vexlor
