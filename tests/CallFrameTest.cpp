// The call frame that every method runs: scratch sizes, failures, bad input and the lifetime of
// the result handed out, on light ray.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "EffectCalls.h"

namespace vexlor {
namespace {

using testing::Pixels;

// The parameters carry bare pointers into this table, so it has to outlive every call; at
// namespace scope it does.
const std::vector<int32_t> kIdentity(64, 65536);

// LightRay at scale 1 with one sample: a cheap method that uses every part of the frame.
LightRayParams Identity(const int32_t* table = kIdentity.data()) { return {1, 0.5f, 0.5f, table, table}; }

class CallFrame : public testing::EffectTest {};

// The field bytes is the size expected of each of the first three allocations.
struct ScratchCase {
    int width, height;
    std::size_t bytes;
};

// The expected size is (pixels / 256 + 1) * 256 pixels of 4 bytes. 100 x 50 is 5000 pixels, 19
// whole blocks, so 20 blocks or 20480 bytes; exactly 256 pixels still get a second block, and an
// empty frame gets one.
TEST_F(CallFrame, ScratchBuffersHoldWholeBlocksWithAPixelToSpare) {
    const ScratchCase cases[] = {{256, 1, 2048}, {1, 1, 1024}, {255, 1, 1024}, {100, 50, 20480}, {0, 9, 1024}};
    for (const ScratchCase& c : cases) {
        // The extra pixel keeps the vectors from being empty at 0 x 9, where data() could be null
        // and look like a missing source.
        const Pixels frame(std::size_t(c.width) * c.height + 1);
        Pixels out(frame.size());
        device::testing::StartAllocationLog();
        // In order: width, height, pSrc, pDst, bRGB, pDevSrc, ppDevDst, bCopyToHost.
        const FrameArguments arguments{c.width, c.height, frame.data(), out.data(), 1, nullptr, nullptr, 1};
        ASSERT_EQ(methods::LightRay(vexlor(), arguments, Identity()), S_OK);
        const std::vector<std::size_t> log = device::testing::TakeAllocationLog();
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[0], c.bytes) << c.width << " x " << c.height;
        EXPECT_EQ(log[1], c.bytes);
        EXPECT_EQ(log[2], c.bytes);
    }
}

// The height follows the same rule, (56 / 16 + 1) * 16 = 64. That makes 7168 pixels or 28672
// bytes: already 28 whole blocks of 256, and no further block is added as it would be for an
// unpadded frame.
TEST_F(CallFrame, APaddedFrameGetsScratchBuffersOfItsPaddedSize) {
    // GaussianBlur with 100 x 50 and radius 3: ((100 + 6) / 16 + 1) * 16 = 112 by 64.
    const Pixels frame(112 * 64);
    Pixels out(frame.size());
    // The mask has 2 * 3 + 1 = 7 entries; the other two tables have one entry for each column and
    // each row.
    const std::vector<int32_t> mask(7, 1), columns(100, 7), rows(50, 7);
    device::testing::StartAllocationLog();
    methods::GaussianBlur(vexlor(), {.nWidth = 100, .nHeight = 50, .pSrc = frame.data(), .pDst = out.data()},
                          {3, mask.data(), columns.data(), rows.data()});
    const std::vector<std::size_t> log = device::testing::TakeAllocationLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], 28672u);
}

TEST_F(CallFrame, AFailedAllocationFailsTheCallReleasesEverythingAndTheLock) {
    const Pixels frame = testing::NoiseFrame(20, 20);
    const testing::BoundCall lightRay = testing::Bind(methods::LightRay, Identity());
    for (int k = 1; k <= 3; ++k) {  // scratch buffers 1, 2 and 3
        // Counted afresh in each round, since the successful call and Renew at the end of the last
        // one may have changed what is alive.
        const std::size_t live = device::testing::LiveAllocations();
        const testing::CallResult run = testing::Call(vexlor(), lightRay, 20, 20, frame, {.failAllocation = k});
        EXPECT_EQ(run.code, E_FAIL) << "allocation " << k;
        EXPECT_EQ(run.host, testing::Untouched(frame.size()));
        EXPECT_EQ(run.handedOut, nullptr);
        EXPECT_EQ(device::testing::LiveAllocations(), live);
        // Another thread gets the lock: the failed call let it go.
        std::thread other([&] { EXPECT_EQ(testing::Call(vexlor(), lightRay, 20, 20, frame).code, S_OK); });
        // The thread borrows the frame, the bound call and the object by reference, so it must end
        // before Renew.
        other.join();
        Renew();
    }
}

TEST_F(CallFrame, BadInputFailsWithoutWritingOrAllocating) {
    const Pixels frame = testing::NoiseFrame(8, 8);
    // One output serves all cases and is never reset, so a stray write stays visible.
    Pixels out = testing::Untouched(frame.size());
    uint32_t* result = nullptr;
    // 32768 x 16384 is 2^29 pixels or 2^31 bytes, one more than an int holds. The frame has only
    // 64 pixels, so that case must fail before the source is read.
    struct BadCall {
        const char* what;
        int width, height;
        const uint32_t* pSrc;
        uint32_t* pDst;
        uint8_t bCopyToHost;
        const int32_t* table;
    } cases[] = {
        {"negative width", -8, 8, frame.data(), out.data(), 1, kIdentity.data()},
        {"negative height", 8, -1, frame.data(), out.data(), 1, kIdentity.data()},
        {"byte size past 32 bits", 32768, 16384, frame.data(), out.data(), 1, kIdentity.data()},
        {"no source at all", 8, 8, nullptr, out.data(), 1, kIdentity.data()},
        {"no host output for the copy", 8, 8, frame.data(), nullptr, 1, kIdentity.data()},
        {"no ray table", 8, 8, frame.data(), out.data(), 1, nullptr},
    };
    for (const BadCall& c : cases) {
        device::testing::StartAllocationLog();
        const FrameArguments arguments{c.width, c.height, c.pSrc, c.pDst, 1, nullptr, &result, c.bCopyToHost};
        EXPECT_EQ(methods::LightRay(vexlor(), arguments, Identity(c.table)), E_FAIL) << c.what;
        const std::vector<std::size_t> log = device::testing::TakeAllocationLog();
        // The bound leaves open whether a case is refused before or after the scratch buffers are
        // allocated.
        EXPECT_LE(log.size(), 3u) << c.what << ": at most the scratch buffers";
        EXPECT_EQ(out, testing::Untouched(frame.size())) << c.what;
        EXPECT_EQ(result, nullptr) << c.what;
    }
}

TEST_F(CallFrame, ANullResultPointerIsNotStoredThroughAndTheCallSucceeds) {
    const Pixels frame = testing::NoiseFrame(8, 8);
    Pixels out = testing::Untouched(frame.size());
    const FrameArguments arguments{8, 8, frame.data(), out.data(), 1, nullptr, nullptr, 1};
    EXPECT_EQ(methods::LightRay(vexlor(), arguments, Identity()), S_OK);
    // Success alone would not show that the host copy still happens without a result pointer.
    EXPECT_NE(out, testing::Untouched(frame.size()));
}

TEST_F(CallFrame, ALongRunOfCallsKeepsOnlyTheLatestResult) {
    const Pixels frame = testing::NoiseFrame(64, 8);
    Pixels out(frame.size());
    uint32_t* result = nullptr;
    ASSERT_EQ(methods::LightRay(vexlor(), {64, 8, frame.data(), out.data(), 1, nullptr, &result, 1}, Identity()), S_OK);
    // Taken after the first call, so the baseline already includes the scratch buffers and one
    // kept result.
    const std::size_t live = device::testing::LiveAllocations();
    // Odd calls read the result of the call before while result is replaced by the new one, so the
    // old buffer has to last until it has been read. Since 2 and 3 share no factor, RGB calls
    // occur with both kinds of input. An equal count after each call means that no older result
    // piles up.
    for (int call = 0; call < 100; ++call) {
        // Every other call takes the last result as its input; a third of them are RGB.
        const FrameArguments arguments{.nWidth = 64, .nHeight = 8, .pSrc = call % 2 ? nullptr : frame.data(),
                                       .pDst = out.data(), .bRGB = uint8_t(call % 3 == 0),
                                       .pDevSrc = call % 2 ? result : nullptr, .ppDevDst = &result, .bCopyToHost = 1};
        ASSERT_EQ(methods::LightRay(vexlor(), arguments, Identity()), S_OK);
        ASSERT_EQ(device::testing::LiveAllocations(), live) << "call " << call;
    }
}

TEST(Exports, ReleasingAnObjectFreesWhatItKept) {
    const std::size_t live = device::testing::LiveAllocations();
    IVexlor* vexlor = GetVexlor(0);
    ASSERT_NE(vexlor, nullptr);
    const Pixels frame = testing::NoiseFrame(10, 10);
    uint32_t* result = nullptr;
    // With bCopyToHost 0 a null pDst is accepted, and the result stays on the device.
    ASSERT_EQ(methods::LightRay(*vexlor, {10, 10, frame.data(), nullptr, 1, nullptr, &result, 0}, Identity()), S_OK);
    EXPECT_GT(device::testing::LiveAllocations(), live);
    // Release also frees the buffer that result points to, so the pointer must not be used after
    // this.
    EXPECT_EQ(ReleaseVexlor(vexlor), 0);
    EXPECT_EQ(device::testing::LiveAllocations(), live);
    EXPECT_EQ(ReleaseVexlor(nullptr), 0);
}

}  // namespace
}  // namespace vexlor
