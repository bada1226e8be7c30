// The call frame that every method runs: scratch sizes, flags, failures, bad input and the
// lifetime of the result handed out.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "TestSupport.h"

namespace vexlor {
namespace {

using testing::Pixels;

const std::vector<int32_t> kIdentity(64, 65536);

class CallFrame : public testing::EffectTest {
protected:
    // LightRay at scale 1 with one sample: a cheap method that uses every part of the frame.
    HRESULT LightRay(int width, int height, const uint32_t* pSrc, uint32_t* pDst, uint32_t* pDevSrc,
                     uint32_t** ppDevDst, uint8_t bCopyToHost, uint8_t bRGB = 1,
                     const int32_t* table = kIdentity.data()) {
        return vexlor().LightRay(width, height, pSrc, pDst, 1, 0.5f, 0.5f, table, table, bRGB, pDevSrc, ppDevDst,
                                 bCopyToHost);
    }
};

struct ScratchCase {
    int width, height;
    std::size_t bytes;
};

TEST_F(CallFrame, ScratchBuffersHoldWholeBlocksWithAPixelToSpare) {
    const ScratchCase cases[] = {{256, 1, 2048}, {1, 1, 1024}, {255, 1, 1024}, {100, 50, 20480}, {0, 9, 1024}};
    for (const ScratchCase& c : cases) {
        const Pixels frame(std::size_t(c.width) * c.height + 1);
        Pixels out(frame.size());
        device::testing::StartAllocationLog();
        ASSERT_EQ(LightRay(c.width, c.height, frame.data(), out.data(), nullptr, nullptr, 1), S_OK);
        const std::vector<std::size_t> log = device::testing::TakeAllocationLog();
        ASSERT_GE(log.size(), 3u);
        EXPECT_EQ(log[0], c.bytes) << c.width << " x " << c.height;
        EXPECT_EQ(log[1], c.bytes);
        EXPECT_EQ(log[2], c.bytes);
    }
}

TEST_F(CallFrame, APaddedFrameGetsScratchBuffersOfItsPaddedSize) {
    // GaussianBlur with 100 x 50 and radius 3: ((100 + 6) / 16 + 1) * 16 = 112 by 64.
    const Pixels frame(112 * 64);
    Pixels out(frame.size());
    const std::vector<int32_t> mask(7, 1), columns(100, 7), rows(50, 7);
    device::testing::StartAllocationLog();
    vexlor().GaussianBlur(frame.data(), out.data(), 50, 100, 3, mask.data(), columns.data(), rows.data(), nullptr,
                          nullptr, 0);
    const std::vector<std::size_t> log = device::testing::TakeAllocationLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], 28672u);
}

TEST_F(CallFrame, FlagsCountAsSetOnlyWhenExactlyOne) {
    const Pixels frame = testing::NoiseFrame(16, 4);
    const Pixels yuvResult = [&] {
        Pixels out(frame.size());
        EXPECT_EQ(LightRay(16, 4, frame.data(), out.data(), nullptr, nullptr, 1, 0), S_OK);
        return out;
    }();
    for (const uint8_t flag : {2, 255}) {
        Pixels out = testing::Untouched(frame.size());
        EXPECT_EQ(LightRay(16, 4, frame.data(), out.data(), nullptr, nullptr, 1, flag), S_OK);
        EXPECT_EQ(out, yuvResult) << "bRGB " << int(flag) << " is a YUV frame";
        Pixels untouched = testing::Untouched(frame.size());
        uint32_t* result = nullptr;
        EXPECT_EQ(LightRay(16, 4, frame.data(), untouched.data(), nullptr, &result, flag), S_OK);
        EXPECT_EQ(untouched, testing::Untouched(frame.size())) << "bCopyToHost " << int(flag) << " copies nothing";
        EXPECT_NE(result, nullptr);
    }
}

TEST_F(CallFrame, AFailedAllocationFailsTheCallReleasesEverythingAndTheLock) {
    const Pixels frame = testing::NoiseFrame(20, 20);
    for (int k = 1; k <= 4; ++k) {  // scratch buffers 1, 2, 3 and the ray table
        Pixels out = testing::Untouched(frame.size());
        uint32_t* result = nullptr;
        const std::size_t live = device::testing::LiveAllocations();
        device::testing::FailAllocation(k);
        EXPECT_EQ(LightRay(20, 20, frame.data(), out.data(), nullptr, &result, 1), E_FAIL) << "allocation " << k;
        EXPECT_EQ(out, testing::Untouched(frame.size()));
        EXPECT_EQ(result, nullptr);
        EXPECT_EQ(device::testing::LiveAllocations(), live);
        // Another thread gets the lock: the failed call let it go.
        std::thread other([&] { EXPECT_EQ(LightRay(20, 20, frame.data(), out.data(), nullptr, nullptr, 1), S_OK); });
        other.join();
        Renew();
    }
}

TEST_F(CallFrame, BadInputFailsWithoutWritingOrAllocating) {
    const Pixels frame = testing::NoiseFrame(8, 8);
    Pixels out = testing::Untouched(frame.size());
    uint32_t* result = nullptr;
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
        EXPECT_EQ(LightRay(c.width, c.height, c.pSrc, c.pDst, nullptr, &result, c.bCopyToHost, 1, c.table), E_FAIL)
            << c.what;
        const std::vector<std::size_t> log = device::testing::TakeAllocationLog();
        EXPECT_LE(log.size(), 3u) << c.what << ": at most the scratch buffers";
        EXPECT_EQ(out, testing::Untouched(frame.size())) << c.what;
        EXPECT_EQ(result, nullptr) << c.what;
    }
}

TEST_F(CallFrame, ANullResultPointerIsNotStoredThroughAndTheCallSucceeds) {
    const Pixels frame = testing::NoiseFrame(8, 8);
    Pixels out = testing::Untouched(frame.size());
    EXPECT_EQ(LightRay(8, 8, frame.data(), out.data(), nullptr, nullptr, 1), S_OK);
    EXPECT_NE(out, testing::Untouched(frame.size()));
}

TEST_F(CallFrame, AFrameWithNoPixelsSucceedsWithNoWork) {
    uint32_t pixel = 0;
    uint32_t* result = nullptr;
    EXPECT_EQ(LightRay(0, 0, &pixel, &pixel, nullptr, &result, 1), S_OK);
    EXPECT_EQ(LightRay(640, 0, &pixel, &pixel, nullptr, &result, 1, 0), S_OK);
}

TEST_F(CallFrame, AResultCanBeChainedIntoTheNextCallAndLivesUntilItHasFinished) {
    const Pixels frame = testing::NoiseFrame(33, 9);
    Pixels once(frame.size()), twice(frame.size());
    uint32_t* first = nullptr;
    ASSERT_EQ(LightRay(33, 9, frame.data(), once.data(), nullptr, &first, 1), S_OK);
    const std::size_t live = device::testing::LiveAllocations();
    uint32_t* second = nullptr;
    ASSERT_EQ(LightRay(33, 9, nullptr, twice.data(), first, &second, 1), S_OK);
    EXPECT_EQ(device::testing::LiveAllocations(), live) << "the first result went when the second call finished";

    Pixels expected(frame.size());
    ASSERT_EQ(LightRay(33, 9, once.data(), expected.data(), nullptr, nullptr, 1), S_OK);
    EXPECT_EQ(twice, expected);
}

TEST_F(CallFrame, ALongRunOfCallsKeepsOnlyTheLatestResult) {
    const Pixels frame = testing::NoiseFrame(64, 8);
    Pixels out(frame.size());
    uint32_t* result = nullptr;
    ASSERT_EQ(LightRay(64, 8, frame.data(), out.data(), nullptr, &result, 1), S_OK);
    const std::size_t live = device::testing::LiveAllocations();
    for (int call = 0; call < 100; ++call) {
        ASSERT_EQ(LightRay(64, 8, call % 2 ? nullptr : frame.data(), out.data(), call % 2 ? result : nullptr,
                           &result, 1, call % 3 == 0 ? 1 : 0),
                  S_OK);
        ASSERT_EQ(device::testing::LiveAllocations(), live) << "call " << call;
    }
}

TEST(Exports, ReleasingAnObjectFreesWhatItKept) {
    const std::size_t live = device::testing::LiveAllocations();
    IVexlor* vexlor = GetVexlor(0);
    ASSERT_NE(vexlor, nullptr);
    const Pixels frame = testing::NoiseFrame(10, 10);
    uint32_t* result = nullptr;
    ASSERT_EQ(vexlor->LightRay(10, 10, frame.data(), nullptr, 1, 0.5f, 0.5f, kIdentity.data(), kIdentity.data(), 1,
                               nullptr, &result, 0),
              S_OK);
    EXPECT_GT(device::testing::LiveAllocations(), live);
    EXPECT_EQ(ReleaseVexlor(vexlor), 0);
    EXPECT_EQ(device::testing::LiveAllocations(), live);
    EXPECT_EQ(ReleaseVexlor(nullptr), 0);
}

}  // namespace
}  // namespace vexlor
