// The launch shapes at the largest frames the interface takes: frame buffers of up to INT32_MAX
// bytes (536,870,655 pixels, or a padded frame of 536,870,656), one side up to INT32_MAX when the
// other is 0. Every shape a pipeline launches must fit the devices' limits (grid.x up to 2^31 - 1,
// grid.y and grid.z up to 65535, 1024 threads a block) and give a thread to every position, or the
// launch is refused and the call fails. Such frames take gigabytes, or seconds of threads that find
// nothing to do, so the shapes are checked where they are made; the tiles of the Gaussian blur also
// run on a frame several tiles wide and high.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "EffectCalls.h"
#include "interface/CallFrame.h"
#include "kernels/Bilinear.h"
#include "language/Frame.h"
#include "runtime/Device.h"

namespace vexlor {
namespace {

using testing::Pixels;

// The most pixels whose frame buffer, (N / 256 + 1) * 1024 bytes, fits in INT32_MAX.
constexpr int32_t kMostPixels = 536870655;
// The tallest padded frame: 16 columns (a picture 1 wide, radius 0) of 33,554,416 rows.
constexpr int32_t kTallestPicture = 33554415, kTallestPadded = 33554416;

uint64_t Threads(const LaunchShape& shape) {
    return uint64_t{shape.grid.x} * shape.grid.y * shape.grid.z * shape.block.x * shape.block.y * shape.block.z;
}

// Accepted by the device layer, and a thread for each of `positions`; a launch over nothing runs
// nothing.
void ExpectFits(const LaunchShape& shape, int64_t positions, const std::string& what) {
    if (positions == 0 && device::RunsNothing(shape)) return;
    EXPECT_EQ(device::ValidateLaunch(shape), device::kSuccess) << what;
    EXPECT_GE(Threads(shape), static_cast<uint64_t>(positions)) << what;
}

TEST(LaunchShapes, TheFramesCheckedAreTheLargestTheInterfaceTakes) {
    EXPECT_LE(ScratchBytes(1, kMostPixels), INT32_MAX);
    EXPECT_GT(ScratchBytes(1, kMostPixels + 1), INT32_MAX);
    EXPECT_LE(ScratchBytes(0, INT32_MAX), INT32_MAX);
    EXPECT_EQ(frame::PaddedSide(kTallestPicture, 0), kTallestPadded);
    EXPECT_LE(PaddedScratchBytes(1, kTallestPicture, 0), INT32_MAX);
    EXPECT_GT(PaddedScratchBytes(1, kTallestPicture + 1, 0), INT32_MAX);
}

TEST(LaunchShapes, EveryPerPixelRowAndColumnLaunchFitsTheLargestFrames) {
    struct Frame {
        int32_t width, height;
    };
    const Frame frames[] = {
        {1, kMostPixels}, {kMostPixels, 1}, {23170, 23170}, {0, INT32_MAX}, {INT32_MAX, 0}, {1, 1}, {0, 0},
    };
    for (const Frame& f : frames) {
        const int64_t pixels = frame::PixelCount(f.width, f.height);
        const std::string what = std::to_string(f.width) + " x " + std::to_string(f.height);
        ExpectFits(frame::LinearLaunch(pixels), pixels, what + ", linear launch");
        ExpectFits(frame::PixelLaunch(pixels), frame::PaddedPixelCount(pixels), what + ", pixel launch");
        ExpectFits(frame::ResampleLaunch(pixels), pixels, what + ", resampling launch");
        ExpectFits(frame::RowLaunch(f.height), f.height, what + ", row launch");
        ExpectFits(frame::ColumnLaunch(f.width), f.width, what + ", column launch");
    }
    ExpectFits(frame::SingleBlockLaunch(), kBlockThreads, "single block");
}

TEST(LaunchShapes, TileLaunchesFitPaddedFramesOfAnyHeight) {
    struct Padded {
        int64_t width, height;
    };
    // 1,048,576 rows are 65536 rows of tiles, one more than grid.y holds.
    const Padded frames[] = {
        {16, kTallestPadded}, {kTallestPadded, 16}, {23168, 23168}, {16, 1048576}, {16, 16},
    };
    for (const Padded& f : frames) {
        const std::string what = std::to_string(f.width) + " x " + std::to_string(f.height);
        ExpectFits(frame::TileLaunch(f.width, f.height), f.width * f.height, what);
    }
}

class GaussianTiles : public testing::EffectTest {};

TEST_F(GaussianTiles, EveryPictureOfAFrameSeveralTilesEachWayComesBackOnce) {
    // Pictures 40 x 20 and 20 x 40 with radius 0 are frames 48 x 32 and 32 x 48: 3 x 2 and 2 x 3
    // tiles. A mask of one tap 1 and divisors 1 give every picture pixel back, byte 3 cleared, and
    // leave the border 0.
    const int32_t one[] = {1};
    const std::vector<int32_t> ones(40, 1);
    for (const auto& [width, height] : {std::pair{40, 20}, std::pair{20, 40}}) {
        const int paddedWidth = (width / 16 + 1) * 16, paddedHeight = (height / 16 + 1) * 16;
        const Pixels frame = testing::NoiseFrame(paddedWidth, paddedHeight);
        const Pixels expected = testing::MakeFrame(paddedWidth, paddedHeight, [&](int x, int y) {
            return x < width && y < height ? frame[std::size_t(y) * paddedWidth + x] & 0x00FFFFFF : 0;
        });
        const testing::BoundCall blur =
            testing::Bind(methods::GaussianBlur, GaussianBlurParams{0, one, ones.data(), ones.data()});
        EXPECT_EQ(testing::HostResult(vexlor(), blur, width, height, frame), expected) << width << " x " << height;
    }
}

}  // namespace
}  // namespace vexlor
