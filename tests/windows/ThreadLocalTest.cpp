// The built-in indices in the module's thread-local block, which Windows copies for every thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <thread>

#include "language/Cuda.h"

// The runtime's description of the block: the template that every thread's copy starts as.
extern "C" const IMAGE_TLS_DIRECTORY _tls_used;

namespace vexlor::cpu {
namespace {

TEST(WindowsThreadLocal, TheIndicesLieInTheTemplateOfEveryThreadsBlock) {
    const uintptr_t first = _tls_used.StartAddressOfRawData, end = _tls_used.EndAddressOfRawData;
    auto expectInside = [&](const void* variable, std::size_t size, std::size_t alignment) {
        const auto address = reinterpret_cast<uintptr_t>(variable);
        EXPECT_GE(address, first);
        EXPECT_LE(address + size, end);
        EXPECT_EQ((address - first) % alignment, 0u);
    };
    for (const Index3* index : {&gridPosition, &blockSize, &gridSize}) {
        expectInside(index, sizeof(Index3), alignof(Index3));
    }
    for (const uint64_t* word : {&gridPositionHighX, &gridWidth}) {
        expectInside(word, sizeof(uint64_t), alignof(uint64_t));
    }
}

TEST(WindowsThreadLocal, EachThreadHasIndicesOfItsOwn) {
    ThisThreads(gridPosition) = {1, 2, 3};
    uint3 seenByAnother{};
    std::thread([&] {
        seenByAnother = GridPosition();
        ThisThreads(gridPosition) = {7, 8, 9};
    }).join();
    EXPECT_EQ(seenByAnother.x, 0u);
    EXPECT_EQ(seenByAnother.y, 0u);
    EXPECT_EQ(seenByAnother.z, 0u);
    EXPECT_EQ(GridPosition().x, 1u);
    EXPECT_EQ(GridPosition().z, 3u);
}

}  // namespace
}  // namespace vexlor::cpu
