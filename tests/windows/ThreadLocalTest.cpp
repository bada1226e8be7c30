// The built-in indices in the module's thread-local block, which Windows copies for every thread.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <thread>

#include "language/Cuda.h"

// The runtime's description of the block, and the block's index in every thread's array of them.
extern "C" const IMAGE_TLS_DIRECTORY _tls_used;
extern "C" unsigned long _tls_index;

namespace vexlor::cpu {
namespace {

TEST(WindowsThreadLocal, TheIndicesLieInTheCallingThreadsCopyOfTheModulesBlock) {
    // The thread's array of blocks is in its information block.
    const uintptr_t* blocks;
#if defined(__x86_64__)
    __asm__("movq %%gs:0x58, %0" : "=r"(blocks));
#else
    __asm__("movl %%fs:0x2c, %0" : "=r"(blocks));
#endif
    const uintptr_t first = blocks[_tls_index];
    const uintptr_t end = first + (_tls_used.EndAddressOfRawData - _tls_used.StartAddressOfRawData);
    auto expectInside = [&](const void* variable, std::size_t size, std::size_t alignment) {
        const auto address = reinterpret_cast<uintptr_t>(variable);
        EXPECT_GE(address, first);
        EXPECT_LE(address + size, end);
        EXPECT_EQ((address - first) % alignment, 0u);
    };
    for (Index3* index : {&gridPosition, &blockSize, &gridSize}) {
        expectInside(&ThisThreads(*index), sizeof(Index3), alignof(Index3));
    }
    for (uint64_t* word : {&gridPositionHighX, &gridWidth}) {
        expectInside(&ThisThreads(*word), sizeof(uint64_t), alignof(uint64_t));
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
