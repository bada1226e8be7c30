// The built-in indices in the module's thread-local block, which Windows copies for every thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <thread>

#include "frame/KernelLanguage.h"

// The runtime's description of the block: the template that every thread's copy starts as.
extern "C" const IMAGE_TLS_DIRECTORY _tls_used;

namespace vexlor::cpu {
namespace {

TEST(WindowsThreadLocal, TheIndicesLieInTheTemplateOfEveryThreadsBlock) {
    const uintptr_t first = _tls_used.StartAddressOfRawData, end = _tls_used.EndAddressOfRawData;
    for (const WideIndex* index : {&threadIndex, &blockIndex, &blockSize, &gridSize}) {
        const auto address = reinterpret_cast<uintptr_t>(index);
        EXPECT_GE(address, first);
        EXPECT_LE(address + sizeof(WideIndex), end);
        EXPECT_EQ((address - first) % alignof(WideIndex), 0u);
    }
}

TEST(WindowsThreadLocal, EachThreadHasIndicesOfItsOwn) {
    ThisThreads(threadIndex) = Widen(1, 2, 3);
    uint3 seenByAnother{};
    std::thread([&] {
        seenByAnother = threadIdx;
        ThisThreads(threadIndex) = Widen(7, 8, 9);
    }).join();
    EXPECT_EQ(seenByAnother.x, 0u);
    EXPECT_EQ(seenByAnother.y, 0u);
    EXPECT_EQ(seenByAnother.z, 0u);
    EXPECT_EQ(threadIdx.x, 1u);
    EXPECT_EQ(threadIdx.z, 3u);
}

}  // namespace
}  // namespace vexlor::cpu
