// The device layer: texture reads, launch shapes, barriers and injected failures.
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <string>
#include <numeric>

#include "TestSupport.h"
#include "language/Frame.h"
#include "language/Lanes.h"
#include "runtime/Device.h"

namespace vexlor {
namespace {

// Indices 0 to 3 lie in the four bound elements. Indices 4 and 5 fall in memory that is allocated
// but not bound, so a fetch that ignored the view's size would return the 9s or 0xFFFFFFFF stored
// there. The other three lie outside the allocation altogether.
constexpr int kProbes[] = {-1000, -1, 0, 1, 2, 3, 4, 5, 1 << 20};
constexpr int kProbeCount = sizeof kProbes / sizeof kProbes[0];

// Thread t reads element kProbes[t] of every texture and writes what it read.
__global__ void ReadProbes(Texture<uchar4> texPixels, Texture<unsigned char> texBytes, Texture<int> texInts,
                           Texture<float> texFloats, Texture<int2> texPairs, uint32_t* pixels, uint8_t* bytes,
                           int* ints, float* floats, int2* pairs) {
    const int t = LineIndex();
    // The launch has 32 threads for nine probes, so threads 9 to 31 must leave before they index
    // past kProbes and past the output buffers.
    if (t >= kProbeCount) return;
    const uchar4 p = tex1Dfetch(texPixels, kProbes[t]);
    // Packing has to rebuild the uploaded word, so element 0, 0x04030201, also checks the order of
    // the four components.
    pixels[t] = Pack(p.x, p.y, p.z, p.w);
    bytes[t] = tex1Dfetch(texBytes, kProbes[t]);
    ints[t] = tex1Dfetch(texInts, kProbes[t]);
    floats[t] = tex1Dfetch(texFloats, kProbes[t]);
    pairs[t] = tex1Dfetch(texPairs, kProbes[t]);
}

TEST(Textures, ReadsOutsideTheBoundSizeGiveZeroInEveryComponent) {
    // Four elements of each format are bound; the memory behind them holds more.
    const uint32_t pixels[6] = {0x04030201, 0x08070605, 0x0C0B0A09, 0x100F0E0D, 0xFFFFFFFF, 0xFFFFFFFF};
    const uint8_t bytes[6] = {1, 2, 3, 4, 9, 9};
    const int ints[6] = {-1, -2, -3, -4, 9, 9};
    const float floats[6] = {0.5f, 1.5f, 2.5f, 3.5f, 9, 9};
    const int2 pairs[6] = {{1, -1}, {2, -2}, {3, -3}, {4, -4}, {9, 9}, {9, 9}};
    device::DeviceBuffer in[5], out[5];
    const void* sources[5] = {pixels, bytes, ints, floats, pairs};
    // Bytes per element, in the order of sources, in, out and results: index k means the same
    // format in all of them.
    const std::size_t sizes[5] = {4, 1, 4, 4, 8};
    for (int k = 0; k < 5; ++k) {
        ASSERT_TRUE(in[k].Allocate(6 * sizes[k]));
        ASSERT_TRUE(out[k].Allocate(kProbeCount * sizes[k]));
        device::Memcpy(in[k].data(), sources[k], 6 * sizes[k], device::kHostToDevice);
    }
    // Each view is given 4 elements although its buffer holds 6. That difference is what probes 4
    // and 5 test.
    ASSERT_EQ(device::Launch<ReadProbes>(LaunchShape{dim3(1), dim3(32)}, View<uchar4>(in[0].data(), 4),
                                         View<unsigned char>(in[1].data(), 4), View<int>(in[2].data(), 4),
                                         View<float>(in[3].data(), 4), View<int2>(in[4].data(), 4),
                                         out[0].as<uint32_t>(),
                                         out[1].as<uint8_t>(), out[2].as<int>(), out[3].as<float>(),
                                         out[4].as<int2>()),
              device::kSuccess);

    uint32_t gotPixels[kProbeCount];
    uint8_t gotBytes[kProbeCount];
    int gotInts[kProbeCount];
    float gotFloats[kProbeCount];
    int2 gotPairs[kProbeCount];
    void* results[5] = {gotPixels, gotBytes, gotInts, gotFloats, gotPairs};
    for (int k = 0; k < 5; ++k)
        device::Memcpy(results[k], out[k].data(), kProbeCount * sizes[k], device::kDeviceToHost);
    for (int t = 0; t < kProbeCount; ++t) {
        const int k = kProbes[t];
        // The conditionals below index the host arrays only when this holds, so a probe of -1000
        // or 1 << 20 never reaches them.
        const bool inside = k >= 0 && k < 4;
        SCOPED_TRACE(k);
        EXPECT_EQ(gotPixels[t], inside ? pixels[k] : 0u);
        EXPECT_EQ(gotBytes[t], inside ? bytes[k] : 0);
        EXPECT_EQ(gotInts[t], inside ? ints[k] : 0);
        EXPECT_EQ(gotFloats[t], inside ? floats[k] : 0.0f);
        EXPECT_EQ(gotPairs[t].x, inside ? pairs[k].x : 0);
        EXPECT_EQ(gotPairs[t].y, inside ? pairs[k].y : 0);
    }
}

TEST(Textures, AViewOfNoMemoryReadsZero) {
    // The requested 16 elements must be dropped for a null pointer. With a size of 0 even index 0
    // is out of bounds, and the fetch yields zero instead of reading through null.
    const Texture<int> none = View<int>(nullptr, 16);
    EXPECT_EQ(none.size, 0u);
    EXPECT_EQ(tex1Dfetch(none, 0), 0);
}

// Thread g (numbered across the whole grid) records the flat pixel index it computes.
__global__ void RecordFlatIndex(uint32_t* record) {
    // The place in the record comes from the raw block and thread coordinates, x running fastest,
    // and not from PixelIndex(), so a test can compare the two. Thread 5 of block 2 in a row of
    // 256-thread blocks writes at 2 * 256 + 5 = 517.
    const uint32_t threadsPerBlock = blockDim.x * blockDim.y * blockDim.z;
    const uint32_t block = blockIdx.x + gridDim.x * (blockIdx.y + gridDim.y * blockIdx.z);
    const uint32_t thread = threadIdx.x + blockDim.x * (threadIdx.y + blockDim.y * threadIdx.z);
    record[block * threadsPerBlock + thread] = PixelIndex();
}

struct FrameSize {
    int width, height;
};

// GoogleTest allows only letters, digits and underscores in these names, hence the "x". The names
// must also differ, so a size may be listed only once.
std::string FrameName(const ::testing::TestParamInfo<FrameSize>& info) {
    return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
}

class LaunchShapes : public ::testing::TestWithParam<FrameSize> {};

TEST_P(LaunchShapes, ThePixelLaunchReachesEveryIndexBelowPExactlyOnce) {
    const auto [width, height] = GetParam();
    const int64_t pixels = frame::PixelCount(width, height), padded = frame::PaddedPixelCount(pixels);
    const LaunchShape shape = frame::PixelLaunch(pixels);
    // The record is sized by the padded count and the kernel has no bounds check of its own, so
    // the launch must have exactly that many threads before it may run.
    ASSERT_EQ(int64_t{shape.grid.x} * 256, padded);
    device::DeviceBuffer record;
    ASSERT_TRUE(record.Allocate(padded * 4));
    device::Launch<RecordFlatIndex>(shape, record.as<uint32_t>());
    testing::Pixels indices = testing::Download(record.as<uint32_t>(), padded);
    // Which thread gets which index is left open here. Once sorted, the indices must be 0 to
    // padded - 1, which rules out gaps, duplicates and values out of range at once.
    std::sort(indices.begin(), indices.end());
    testing::Pixels expected(padded);
    std::iota(expected.begin(), expected.end(), 0u);
    EXPECT_EQ(indices, expected);
}

// Unlike the pixel launch, this one fixes the order too: thread g must compute index g, so the
// record is compared unsorted.
TEST_P(LaunchShapes, TheLinearLaunchReachesEveryPixelOnceAndStaysBelowP) {
    const auto [width, height] = GetParam();
    const int64_t pixels = frame::PixelCount(width, height);
    const LaunchShape shape = frame::LinearLaunch(pixels);
    const int64_t threads = int64_t{shape.grid.x} * 256;
    // The thread count may exceed the pixels, since launches are made of whole blocks, but not the
    // padded count.
    ASSERT_GE(threads, pixels);
    ASSERT_LE(threads, frame::PaddedPixelCount(pixels));
    if (threads == 0) return;
    device::DeviceBuffer record;
    ASSERT_TRUE(record.Allocate(threads * 4));
    device::Launch<RecordFlatIndex>(shape, record.as<uint32_t>());
    const testing::Pixels indices = testing::Download(record.as<uint32_t>(), threads);
    for (int64_t g = 0; g < threads; ++g) ASSERT_EQ(indices[g], g);
}

// A tile launch over a width x height frame, one thread per position: the positions inside the
// frame record themselves, each thread at its own position; the others write nothing.
__global__ void RecordTilePosition(uint32_t* record, int width, int height) {
    const int2 p = TilePosition(width);
    // A tile launch can reach past the right and bottom edges. Without the check on x, position
    // (17, 0) of a frame 17 wide would write at index 17, which belongs to pixel (0, 1).
    if (p.x < width && p.y < height) {
        // Column in the low half, row in the high half: position (3, 2) gives 0x00020003. This
        // holds one value per position while both stay below 65536.
        record[p.y * width + p.x] = static_cast<uint32_t>(p.x) | static_cast<uint32_t>(p.y) << 16;
    }
}

// The same in the lane-generic form, whose lanes store under a mask.
struct RecordTilePositionInLanes {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, uint32_t* record, int width, int height) const {
        const auto p = place.TilePosition(width);
        // A row of lanes cannot return early as one thread can. Lanes outside the frame still
        // compute an index, and only this mask keeps them from storing at it.
        const auto inside = p.x < width && p.y < height;
        place.Store(record, p.y * width + p.x, As<uint32_t>(p.x) | As<uint32_t>(p.y) << 16, inside);
    }
};

TEST_P(LaunchShapes, ALaneGenericKernelSeesTheTilePositionsOfAThreadKernelAndStoresOnlyInsideItsMask) {
    const auto [width, height] = GetParam();
    const int64_t pixels = frame::PixelCount(width, height);
    if (pixels == 0) return;
    const LaunchShape shape = frame::TileLaunch(width, height);
    device::DeviceBuffer byThreads, byLanes;
    ASSERT_TRUE(byThreads.Allocate(pixels * 4));
    ASSERT_TRUE(byLanes.Allocate(pixels * 4));
    // The fill makes a pixel that no thread writes visible: 0xA5A5A5A5 would mean column 42405,
    // beyond every frame tested here.
    device::Memset(byThreads.data(), 0xA5, pixels * 4);
    device::Memset(byLanes.data(), 0xA5, pixels * 4);
    device::Launch<RecordTilePosition>(shape, byThreads.as<uint32_t>(), width, height);
    device::LaunchLanes<RecordTilePositionInLanes>(shape, byLanes.as<uint32_t>(), width, height);
    // Both kernels are held against positions computed on the host, so an error they shared would
    // show as well.
    const testing::Pixels expected = testing::MakeFrame(width, height, [](int x, int y) {
        return static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 16;
    });
    EXPECT_EQ(testing::Download(byThreads.as<uint32_t>(), pixels), expected);
    EXPECT_EQ(testing::Download(byLanes.as<uint32_t>(), pixels), expected);
}

// Under a per-pixel launch, every thread records the column and row it finds for its pixel, at its
// pixel, past the last one too.
__global__ void RecordFramePixel(uint32_t* record, int width) {
    // No check against the frame is needed, because the callers size the record by threads and not
    // by pixels: two words for each thread.
    const FramePixel p = PixelOfFrame(width);
    record[2 * p.i] = static_cast<uint32_t>(p.x);
    record[2 * p.i + 1] = static_cast<uint32_t>(p.y);
}

struct RecordFramePixelInLanes {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, uint32_t* record, int width) const {
        const auto p = place.PixelOfFrame(width);
        // The mask is true for every lane, padding included. Neighbouring lanes store two words
        // apart, so a row of lanes cannot go out as one contiguous block.
        place.Store(record, 2 * p.i, As<uint32_t>(p.x), true);
        place.Store(record, 2 * p.i + 1, As<uint32_t>(p.y), true);
    }
};

TEST_P(LaunchShapes, ALaneGenericKernelFindsThePixelsOfAThreadKernelWhereverARowOfLanesMeetsARowOfPixels) {
    // Rows of lanes lie inside a row of pixels, straddle one or more row ends (widths 17, 100, 641,
    // 1), or run past the last pixel.
    const auto [width, height] = GetParam();
    const int64_t pixels = frame::PixelCount(width, height);
    // Both launch kinds are tried because their thread counts, and with them the stretch past the
    // last pixel, can differ.
    for (const LaunchShape& shape : {frame::LinearLaunch(pixels), frame::PixelLaunch(pixels)}) {
        const int64_t threads = int64_t{shape.grid.x} * 256;
        if (threads == 0) continue;
        device::DeviceBuffer byThreads, byLanes;
        ASSERT_TRUE(byThreads.Allocate(threads * 8));
        ASSERT_TRUE(byLanes.Allocate(threads * 8));
        device::Launch<RecordFramePixel>(shape, byThreads.as<uint32_t>(), width);
        device::LaunchLanes<RecordFramePixelInLanes>(shape, byLanes.as<uint32_t>(), width);
        // The thread kernel's result is first checked against plain arithmetic below and only then
        // serves as the expected value for the lanes.
        const testing::Pixels expected = testing::Download(byThreads.as<uint32_t>(), threads * 2);
        // A frame without columns puts every thread in row 0.
        for (int64_t i = 0; i < threads; ++i) {
            // For width 17, thread 40 must find column 40 % 17 = 6 and row 40 / 17 = 2. At width 0
            // neither can be computed, so the column is expected to be the index itself.
            ASSERT_EQ(expected[2 * i], static_cast<uint32_t>(width > 0 ? i % width : i)) << i;
            ASSERT_EQ(expected[2 * i + 1], static_cast<uint32_t>(width > 0 ? i / width : 0)) << i;
        }
        EXPECT_EQ(testing::Download(byLanes.as<uint32_t>(), threads * 2), expected);
    }
}

// Every pair of operands of a table, one pair per thread, through the operations that a
// lane-generic body does on whole rows of lanes: their results, a word each at a stride of
// kOperationCount, so that rows of lanes store them scattered.
constexpr int32_t kOperands[] = {INT32_MIN, INT32_MIN + 1, -65536, -256, -3, -1, 0,
                                 1,         2,             7,      255,  256, 65535, INT32_MAX};
// Fourteen operands, so 14 * 14 = 196 pairs.
constexpr int kOperandCount = sizeof kOperands / sizeof kOperands[0];
// Must be one more than the highest slot stored below. If it were too small, the last slots of one
// pair would overwrite the first slots of the next.
constexpr int kOperationCount = 18;

struct OperationsOnPairs {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<int> operands, Texture<float> scales,
                                               uint32_t* dst) const {
        // The index is split into a pair with a as the slow operand: i = 20 gives 20 / 14 = 1 and
        // 20 % 14 = 6, so a is INT32_MIN + 1 and b is 0.
        const auto i = As<int>(place.PixelIndex());
        // The launch consists of whole 256-thread blocks, so threads from 196 on have no pair.
        // Their a index is 14 or more, which the texture reads as zero, and this mask drops their
        // stores.
        const auto active = i < kOperandCount * kOperandCount;
        const auto a = tex1Dfetch(operands, GuardedDivide(i, kOperandCount));
        const auto b = tex1Dfetch(operands, GuardedRemainder(i, kOperandCount));
        const auto ua = As<uint32_t>(a), ub = As<uint32_t>(b);
        const auto f = tex1Dfetch(scales, GuardedRemainder(i, kOperandCount));
        const auto at = i * kOperationCount;
        // Every result passes through a conversion to a 32-bit word, so signed, unsigned and
        // boolean results can be compared in the same way.
        auto store = [&](int k, const auto& value) VEXLOR_INLINE_LAMBDA {
            place.Store(dst, at + k, As<uint32_t>(value), active);
        };
        // The table holds the two cases where plain signed division is undefined: a divisor of 0,
        // and INT32_MIN / -1. The checks at the end of the test below pin what the guarded form
        // gives for both.
        store(0, GuardedDivide(a, b));
        store(1, GuardedRemainder(a, b));
        store(2, GuardedDivide(ua, ub));
        // The three wrapping helpers cover operands whose true result does not fit an int, such as
        // INT32_MAX + 1, where the plain signed operators would be undefined.
        store(3, WrappingSum(a, b));
        store(4, WrappingDifference(a, b));
        store(5, WrappingProduct(a, b));
        // Unsigned arithmetic wraps modulo 2^32 by definition, so the plain operators are enough
        // here.
        store(6, ua * ub + ua);
        // The unsigned shift right brings in zeros while the signed one carries the sign, as in
        // -256 >> 7 = -2, so the lanes must keep the two types apart.
        store(7, (ua >> 3) | (ua << 5) | As<uint32_t>(a >> 7));
        store(8, Pack(a, b, a - b, b >> 24));
        store(9, Select(a < b, a, b));
        // The sum is 5, 6, 9 or 10, a different number for each combination of the two conditions,
        // so a mismatch tells which one went wrong.
        store(10, Select(ua <= ub && a != 0, 1u, 2u) + Select(!(a == b) || b > 0, 4u, 8u));
        // The result is 1 exactly when f is at least 0.5: then f * 2 is 1 or more, otherwise f - 1
        // is negative. The table has values close to either side, 0.45 at index 6 and 0.575 at
        // index 7.
        store(11, Select(f >= 0.5f, f * 2.0f, f - 1.0f) > 0.0f);
        // A quarter of any int stays in int's range after the trip through float, even INT32_MIN,
        // which becomes -2^29, so the conversion back is defined. The unsigned subtraction may
        // wrap.
        store(12, As<uint32_t>(As<int>(As<float>(a) * 0.25f)) - Unpack(ua).z);
        store(13, Lanewise([](int x, int y) VEXLOR_INLINE_LAMBDA { return x > y ? x - y : y - x; }, a, b));
        store(14, As<int>(As<unsigned char>(a)) + As<int>(As<bool>(b)));
        // The signed a & b is converted to unsigned for the subtraction, so the result wraps
        // instead of overflowing.
        store(15, (a & b) - (ua | ub));
        store(16, PairProductSum(ua, ub));
        // Both halves -32768 on both sides: 2^31, which wraps to INT_MIN.
        store(17, PairProductSum(ua | 0x8000u, ub | 0x8000u));
    }
};

TEST(Lanes, RowsOfLanesComputeWhatOneThreadComputesForEveryPairOfEdgeOperands) {
    constexpr int threads = kOperandCount * kOperandCount;
    float scaleTable[kOperandCount];
    // The scales run from -0.3 to about 1.325, so slot 11 sees both outcomes of its comparison.
    for (int k = 0; k < kOperandCount; ++k) scaleTable[k] = static_cast<float>(k) / 8.0f - 0.3f;
    device::DeviceBuffer operands, scales, byThreads, byLanes;
    ASSERT_TRUE(operands.Upload(kOperands, sizeof kOperands));
    ASSERT_TRUE(scales.Upload(scaleTable, sizeof scaleTable));
    // Exactly 196 * 18 words, with no room for padding threads. A store by thread 196 would begin
    // just past the end, so the kernel's mask is what keeps the launch inside the buffer.
    const std::size_t bytes = std::size_t{threads} * kOperationCount * 4;
    ASSERT_TRUE(byThreads.Allocate(bytes));
    ASSERT_TRUE(byLanes.Allocate(bytes));
    device::Memset(byThreads.data(), 0xA5, bytes);
    device::Memset(byLanes.data(), 0xA5, bytes);
    const LaunchShape shape = frame::PixelLaunch(threads);
    const Texture<int> operandView = View<int>(operands.data(), kOperandCount);
    const Texture<float> scaleView = View<float>(scales.data(), kOperandCount);
    // The same body runs one thread at a time here and in rows of lanes in the next call. The
    // first result is the reference for the second.
    device::LaunchThreads<OperationsOnPairs>(shape, operandView, scaleView, byThreads.as<uint32_t>());
    device::LaunchLanes<OperationsOnPairs>(shape, operandView, scaleView, byLanes.as<uint32_t>());
    const testing::Pixels expected = testing::Download(byThreads.as<uint32_t>(), bytes / 4);
    const testing::Pixels lanes = testing::Download(byLanes.as<uint32_t>(), bytes / 4);
    for (int t = 0; t < threads; ++t) {
        for (int k = 0; k < kOperationCount; ++k) {
            // The layout the kernel uses: all slots of pair t side by side, so operation 2 of pair
            // 20 is word 20 * 18 + 2 = 362.
            const std::size_t word = static_cast<std::size_t>(t) * kOperationCount + k;
            ASSERT_EQ(lanes[word], expected[word]) << "operation " << k << " of " << kOperands[t / kOperandCount]
                                                   << " and " << kOperands[t % kOperandCount];
        }
    }
    // The scalar helpers' own results, where they are defined as such.
    EXPECT_EQ(expected[(0 * kOperandCount + 5) * kOperationCount + 0], static_cast<uint32_t>(INT32_MIN));
    // Pair 6 is INT32_MIN with 0: the guarded quotient for a divisor of 0 is 0.
    EXPECT_EQ(expected[(0 * kOperandCount + 6) * kOperationCount + 0], 0u);
    // Pair 0 has INT32_MIN on both sides. With 0x8000 set as well, each word is 0x80008000, two
    // halves of -32768, and 2 * 2^30 = 2^31 wraps to INT32_MIN.
    EXPECT_EQ(expected[(0 * kOperandCount + 0) * kOperationCount + 17], static_cast<uint32_t>(INT32_MIN));
    // The halves are taken as signed 16-bit numbers, so 0xFFFD counts as -3 and the sum is -765 +
    // 1400 = 635.
    EXPECT_EQ(PairProductSum(255u | 200u << 16, 0xFFFDu | 7u << 16), 255 * -3 + 200 * 7);
}

TEST_P(LaunchShapes, RowAndColumnLaunchesHaveAThreadForEveryRowAndColumn) {
    const auto [width, height] = GetParam();
    EXPECT_GE(int64_t{frame::RowLaunch(height).grid.x} * 256, height);
    // With the check before it, this allows fewer than 256 spare threads: 359 rows need 512
    // threads, and 0 rows need none.
    EXPECT_LT(int64_t{frame::RowLaunch(height).grid.x} * 256, height + 256);
    EXPECT_GE(int64_t{frame::ColumnLaunch(width).grid.x} * 256, width);
    EXPECT_LT(int64_t{frame::ColumnLaunch(width).grid.x} * 256, width + 256);
}

// Lane-generic: every thread records its flat pixel index at that index.
struct RecordPixelIndexInLanes {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, uint32_t* record) const {
        const auto i = place.PixelIndex();
        // Each thread writes at the index it computed, so a wrong index both overwrites another
        // thread's word and leaves its own place unwritten.
        place.Store(record, i, i, true);
    }
};

// Launches cut in pieces of one block and of three (from work for exactly three blocks, and for just
// short of four), the last piece shorter where the blocks are not a multiple of three: every thread
// takes the place it has in the whole launch, and each piece is a launch of its own.
TEST_P(LaunchShapes, APieceOfALaunchGivesEveryThreadItsPlaceInTheWholeLaunch) {
    const auto [width, height] = GetParam();
    const int64_t pixels = frame::PixelCount(width, height);
    if (pixels == 0) return;
    // A limit on the work of a piece, the work each thread counts for, and the blocks that should
    // then fit in a piece.
    struct Cut {
        int64_t work, workPerThread;
        uint32_t blocksPerPiece;
    };
    // A block is 256 threads. A limit of 1 is less than one block's work, yet a piece still gets
    // one. At 5 per thread a block costs 1280, so 3840 fits exactly three, and 5119 falls one
    // short of four.
    for (const Cut cut : {Cut{1, 1, 1}, Cut{3 * 256 * 5, 5, 3}, Cut{4 * 256 * 5 - 1, 5, 3}}) {
        SCOPED_TRACE(cut.work);
        device::testing::LimitPieceWork(cut.work);
        for (const LaunchShape shape : {frame::PixelLaunch(pixels), frame::LinearLaunch(pixels)}) {
            const int64_t threads = int64_t{shape.grid.x} * 256;
            // A launch with fewer blocks than a piece may hold is a single piece of its own size.
            EXPECT_EQ(device::BlocksPerPiece(shape, cut.workPerThread), std::min(cut.blocksPerPiece, shape.grid.x));
            device::DeviceBuffer record;
            ASSERT_TRUE(record.Allocate(threads * 4));
            device::Memset(record.data(), 0xA5, threads * 4);
            // The counter runs on across launches, so only the difference belongs to this one.
            const uint64_t launchesBefore = device::testing::Counts().launches;
            ASSERT_EQ(device::LaunchLanesInPieces<RecordPixelIndexInLanes>(shape, cut.workPerThread,
                                                                           record.as<uint32_t>()),
                      device::kSuccess);
            // The division rounds up: 899 blocks in threes take (899 + 2) / 3 = 300 pieces, the
            // last one of two blocks.
            EXPECT_EQ(device::testing::Counts().launches - launchesBefore,
                      (shape.grid.x + cut.blocksPerPiece - 1) / cut.blocksPerPiece);
            const testing::Pixels indices = testing::Download(record.as<uint32_t>(), threads);
            // Had a later piece started counting from zero again, it would have stored over the
            // first piece's words and left the 0xA5A5A5A5 fill in its own.
            for (int64_t g = 0; g < threads; ++g) ASSERT_EQ(indices[g], g);
        }
        // Tile positions depend on a block's place in the whole launch as well, so the pieces must
        // fill the frame just as one launch would.
        const LaunchShape tiles = frame::TileLaunch(width, height);
        device::DeviceBuffer positions;
        ASSERT_TRUE(positions.Allocate(pixels * 4));
        device::Memset(positions.data(), 0xA5, pixels * 4);
        device::LaunchLanesInPieces<RecordTilePositionInLanes>(tiles, cut.workPerThread, positions.as<uint32_t>(),
                                                                width, height);
        EXPECT_EQ(testing::Download(positions.as<uint32_t>(), pixels),
                  testing::MakeFrame(width, height, [](int x, int y) {
                      return static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 16;
                  }));
    }
    // The limit stays in force from one launch to the next, so it is taken back before other tests
    // count launches or pieces.
    device::testing::LimitPieceWork(0);
}

// The sizes surround one block of 256 pixels: one short of it as a row and as 17x15, and exactly
// full as a row and as a square. Then come frames of many blocks whose widths do not divide evenly
// into blocks, and one with no columns and so no pixels.
INSTANTIATE_TEST_SUITE_P(Frames, LaunchShapes,
                         ::testing::Values(FrameSize{1, 1}, FrameSize{255, 1}, FrameSize{256, 1}, FrameSize{16, 16},
                                           FrameSize{17, 15}, FrameSize{100, 50}, FrameSize{641, 359},
                                           FrameSize{0, 7}),
                         FrameName);

TEST(Pieces, HoldAtMostTheWorkAllowedAndOneBlockAtLeast) {
    const LaunchShape hd = frame::PixelLaunch(1920 * 1080);
    // The CPU backend cuts nothing of its own accord; a GPU cuts the most taps of a bloom a block a
    // piece.
    const bool gpu = std::string(device::testing::InstructionSetLevel()) == "device";
    // No limit has been set at this point, so this shows the backend's own choice. It has to come
    // before the loop below, which sets one for every case.
    EXPECT_EQ(device::BlocksPerPiece(hd, int64_t{255} * 65535 * 2), gpu ? 1u : hd.grid.x);
    struct Case {
        LaunchShape shape;
        int64_t work, workPerThread;
        uint32_t blocksPerPiece;
    };
    // The limit is divided by the work of one step along x. At 4096 per thread, 2^29 / 256 / 4096
    // = 512 blocks fit. Work of 0 or -5 per thread counts as 1, so 256 * 7 allows 7 blocks. In the
    // grid with y = 3 and z = 2, a step along x brings 6 blocks of 64 threads, 384 in all, and a
    // limit of 3840 allows 10.
    const Case cases[] = {
        // A GPU's pieces: an ordinary number of taps stays one launch; the most taps of a bloom, a
        // block a piece; no taps count as one.
        {hd, device::kDevicePieceWork, 64, hd.grid.x},
        {hd, device::kDevicePieceWork, int64_t{255} * 65535 * 2, 1},
        {hd, device::kDevicePieceWork, 4096, (1u << 29) / 256 / 4096},
        {frame::LinearLaunch(1 << 20), 256 * 7, 0, 7},
        {frame::LinearLaunch(1 << 20), 256 * 7, -5, 7},
        // Rows of blocks along y and z count in a block's work.
        {{dim3(100, 3, 2), dim3(32, 2)}, 32 * 2 * 3 * 2 * 10, 1, 10},
        // Launches that are not cut: with barriers, or that the backend will refuse whole.
        {frame::SingleBlockLaunch(), 1, 1000, 1},
        {{dim3(0x80000000u), dim3(256)}, 1, 1000, 0x80000000u},
        {{dim3(10, 70000), dim3(256)}, 1, 1000, 10},
    };
    for (const Case& c : cases) {
        device::testing::LimitPieceWork(c.work);
        EXPECT_EQ(device::BlocksPerPiece(c.shape, c.workPerThread), c.blocksPerPiece)
            << c.shape.grid.x << " blocks, " << c.work << " work, " << c.workPerThread << " a thread";
    }
    device::testing::LimitPieceWork(0);
}

// Each thread publishes a value, waits, then reads its neighbour's; then the block sums the
// values in a tree with a barrier per level.
__device__ void NeighbourAndTreeSumOfBlock(uint32_t* values, uint32_t* neighbours) {
    const uint32_t t = threadIdx.x;
    // The values all differ, so a thread that read the wrong neighbour would record a wrong
    // number.
    values[t] = t * 3 + 1;
    // Without this barrier a thread could read its neighbour's slot before the neighbour had
    // written it.
    __syncthreads();
    // The last thread wraps round to slot 0.
    neighbours[t] = values[(t + 1) % blockDim.x];
    // The tree sum overwrites values in place, so it must not begin until every thread has read
    // its neighbour's original value.
    __syncthreads();
    // Each level folds the upper half onto the lower: 128, 64 and so on down to 1 for 256 threads,
    // leaving the total in values[0]. The block size must be a power of two, or the halving would
    // leave some values out.
    for (uint32_t stride = blockDim.x / 2; stride > 0; stride /= 2) {
        // Only slots below stride are written in a level and only slots from stride up are read
        // from another thread, so no two threads conflict within it.
        if (t < stride) values[t] += values[t + stride];
        // This stands outside the condition because threads with nothing to add must arrive too.
        // The next level reads sums written in this one.
        __syncthreads();
    }
}

__global__ void NeighbourAndTreeSum(uint32_t* values, uint32_t* neighbours) {
    NeighbourAndTreeSumOfBlock(values, neighbours);
}

// Block b works on its own slice of the buffers.
__global__ void NeighbourAndTreeSumPerBlock(uint32_t* values, uint32_t* neighbours) {
    // Block 2 of 32 threads starts at word 64, so blocks share no words and need no order among
    // themselves.
    NeighbourAndTreeSumOfBlock(values + blockIdx.x * blockDim.x, neighbours + blockIdx.x * blockDim.x);
}

TEST(Barriers, EveryThreadOfACooperativeBlockArrivesBeforeAnyLeaves) {
    // With a single worker, all 256 threads of the block must still reach a barrier before one
    // goes on, so a waiting thread cannot simply hold up the worker.
    for (const int workers : {1, 4}) {
        device::testing::SetWorkers(workers);
        device::DeviceBuffer values, neighbours;
        ASSERT_TRUE(values.Allocate(256 * 4));
        ASSERT_TRUE(neighbours.Allocate(256 * 4));
        ASSERT_EQ(device::Launch<NeighbourAndTreeSum>(frame::SingleBlockLaunch(), values.as<uint32_t>(),
                                                      neighbours.as<uint32_t>()),
                  device::kSuccess);
        const testing::Pixels got = testing::Download(neighbours.as<uint32_t>(), 256);
        // Thread 0 must see 4, and thread 255, which wraps round, must see 1.
        for (uint32_t t = 0; t < 256; ++t) ASSERT_EQ(got[t], (t + 1) % 256 * 3 + 1);
        // Three times the sum of 0 to 255, plus 1 for each thread: 97920 + 256 = 98176.
        EXPECT_EQ(testing::Download(values.as<uint32_t>(), 1)[0], 256u * 255 / 2 * 3 + 256);
    }
    // The worker count outlives the test, so it is raised again and later tests are not held to
    // four.
    device::testing::SetWorkers(1 << 20);
}

TEST(Barriers, SeveralCooperativeBlocksRunIndependently) {
    device::DeviceBuffer values, neighbours;
    ASSERT_TRUE(values.Allocate(256 * 4));
    ASSERT_TRUE(neighbours.Allocate(256 * 4));
    // The third member marks the launch as cooperative, which a kernel with barriers needs. Eight
    // blocks of 32 threads fill the 256 words exactly.
    ASSERT_EQ(device::Launch<NeighbourAndTreeSumPerBlock>(LaunchShape{dim3(8), dim3(32), true},
                                                          values.as<uint32_t>(), neighbours.as<uint32_t>()),
              device::kSuccess);
    const testing::Pixels sums = testing::Download(values.as<uint32_t>(), 256);
    // Each block's total ends up in the first word of its slice: 496 * 3 + 32 = 1520.
    for (int block = 0; block < 8; ++block) EXPECT_EQ(sums[block * 32], 32u * 31 / 2 * 3 + 32);
}

__global__ void BarrierOutsideCooperativeLaunch() { __syncthreads(); }

TEST(BarriersDeathTest, ABarrierInALaunchThatIsNotCooperativeStopsTheProcess) {
    // This style runs the test program afresh in the child process. A plain fork would carry over
    // only the calling thread and none of the others.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The second argument is a pattern that the process's error output must match, so dying for
    // some other reason does not pass.
    EXPECT_DEATH(device::Launch<BarrierOutsideCooperativeLaunch>(LaunchShape{dim3(1), dim3(4)}), "cooperative");
}

__global__ void MarkOne(uint32_t* flag) { *flag = 1; }

TEST(Launches, AFailedConfigurationSkipsTheKernelAndIsTheLastError) {
    device::DeviceBuffer flag;
    ASSERT_TRUE(flag.Allocate(4));
    device::Memset(flag.data(), 0, 4);
    // Reading the last error clears it, so whatever an earlier test left behind cannot be mistaken
    // for this one's.
    device::GetLastError();
    // The first two ask for 2048 threads in a block, the second with no dimension above 32, so the
    // product must be checked as well. The third has too many blocks along y.
    const LaunchShape invalid[] = {{dim3(1), dim3(2048)}, {dim3(1), dim3(32, 32, 2)}, {dim3(1, 65536), dim3(1)}};
    for (const LaunchShape& shape : invalid) {
        EXPECT_EQ(device::Launch<MarkOne>(shape, flag.as<uint32_t>()), device::kErrorInvalidConfiguration);
        EXPECT_EQ(device::GetLastError(), device::kErrorInvalidConfiguration);
        EXPECT_EQ(device::GetLastError(), device::kSuccess) << "reading the last error clears it";
    }
    device::testing::FailLaunches(true);
    // This shape is valid and succeeds in other tests, so the error can come only from the
    // injection.
    EXPECT_EQ(device::Launch<MarkOne>(LaunchShape{dim3(1), dim3(1)}, flag.as<uint32_t>()),
              device::kErrorInvalidConfiguration);
    device::testing::FailLaunches(false);
    // One look at the end covers all four launches: had the kernel run in any of them, the flag
    // would be 1.
    EXPECT_EQ(testing::Download(flag.as<uint32_t>(), 1)[0], 0u);
    EXPECT_STREQ(device::GetErrorString(device::kErrorInvalidConfiguration), "invalid configuration argument");
}

TEST(Launches, ALaunchOverNoBlocksRunsNothingAndSucceeds) {
    device::DeviceBuffer flag;
    ASSERT_TRUE(flag.Allocate(4));
    device::Memset(flag.data(), 0, 4);
    device::GetLastError();
    // A zero in any one dimension leaves no blocks. Unlike a shape over the limits, that is a
    // success and sets no error.
    for (const dim3 grid : {dim3(0), dim3(1, 0), dim3(1, 1, 0)}) {
        EXPECT_EQ(device::Launch<MarkOne>(LaunchShape{grid, dim3(1)}, flag.as<uint32_t>()), device::kSuccess);
    }
    EXPECT_EQ(device::GetLastError(), device::kSuccess);
    EXPECT_EQ(testing::Download(flag.as<uint32_t>(), 1)[0], 0u);
}

// A copy or fill as the device layer's user makes it, from a host word to a device word and back.
struct CopyCase {
    const char* what;
    // A plain function pointer, so the lambdas in the table cannot capture anything and get both
    // words as arguments.
    device::Error (*run)(uint32_t* deviceWord, uint32_t* hostWord);
};

TEST(InjectedFailures, FailedCopiesAndFillsMoveNothingAndAreTheLastErrorUntilRead) {
    const CopyCase cases[] = {
        {"host to device", [](uint32_t* d, uint32_t* h) { return device::Memcpy(d, h, 4, device::kHostToDevice); }},
        {"device to host", [](uint32_t* d, uint32_t* h) { return device::Memcpy(h, d, 4, device::kDeviceToHost); }},
        {"device to device",
         [](uint32_t* d, uint32_t*) { return device::Memcpy(d, d + 1, 4, device::kDeviceToDevice); }},
        {"fill", [](uint32_t* d, uint32_t*) { return device::Memset(d, 0x5A, 4); }},
    };
    device::DeviceBuffer buffer;
    // Two words: each case works on the first, and the second is the source of the copy within the
    // device.
    ASSERT_TRUE(buffer.Allocate(8));
    uint32_t* const words = buffer.as<uint32_t>();
    for (const CopyCase& c : cases) {
        const uint32_t initial[2] = {0x11111111, 0x22222222};
        // Refilled for each case, because the successful run at the end of the previous one may
        // have changed the words.
        device::Memcpy(words, initial, 8, device::kHostToDevice);
        uint32_t host = 0x33333333;
        device::GetLastError();
        device::testing::FailCopies(true);
        EXPECT_EQ(c.run(words, &host), device::kErrorLaunchFailure) << c.what;
        // The failure must be disarmed before the download below, which is a copy itself.
        device::testing::FailCopies(false);
        EXPECT_EQ(device::GetLastError(), device::kErrorLaunchFailure) << c.what;
        EXPECT_EQ(device::GetLastError(), device::kSuccess) << c.what << ": reading the last error clears it";
        EXPECT_EQ(host, 0x33333333u) << c.what;
        // Had the call moved anything, the first word would have become 0x33333333, 0x22222222 or
        // 0x5A5A5A5A, depending on the case.
        EXPECT_EQ(testing::Download(words, 2), (testing::Pixels{0x11111111, 0x22222222})) << c.what;
        // The same call with the same arguments now succeeds, so the failure came from the
        // injection and not from the call.
        EXPECT_EQ(c.run(words, &host), device::kSuccess) << c.what << " once disarmed";
        EXPECT_EQ(device::GetLastError(), device::kSuccess) << c.what;
    }
}

TEST(InjectedFailures, AFailedSynchronizationIsReportedOnceAndLaterOnesSucceed) {
    device::GetLastError();
    device::testing::FailSynchronizations(true);
    EXPECT_EQ(device::ThreadSynchronize(), device::kErrorLaunchFailure);
    EXPECT_EQ(device::ThreadSynchronize(), device::kErrorLaunchFailure) << "each one fails while armed";
    device::testing::FailSynchronizations(false);
    // Two failed calls leave one error to read. Disarming does not clear it; reading does.
    EXPECT_EQ(device::GetLastError(), device::kErrorLaunchFailure);
    EXPECT_EQ(device::ThreadSynchronize(), device::kSuccess);
    EXPECT_EQ(device::GetLastError(), device::kSuccess) << "the error was cleared when it was read";
}

TEST(InjectedFailures, ALaunchAfterAFailedCallReportsItsOwnSuccess) {
    device::DeviceBuffer flag;
    ASSERT_TRUE(flag.Allocate(4));
    // The failed fill leaves its error unread on purpose. The launch must return its own result
    // and not that older error.
    device::testing::FailCopies(true);
    device::Memset(flag.data(), 0, 4);
    device::testing::FailCopies(false);
    EXPECT_EQ(device::Launch<MarkOne>(LaunchShape{dim3(1), dim3(1)}, flag.as<uint32_t>()), device::kSuccess);
    EXPECT_EQ(testing::Download(flag.as<uint32_t>(), 1)[0], 1u);
    // Clears the error of the failed fill, so it does not reach a later test.
    device::GetLastError();
}

struct ErrorName {
    device::Error error;
    // The value that the enumerator must have when cast to int. The numbers have gaps, so they
    // cannot follow from the order of declaration.
    int number;
    const char* text;
};

TEST(Errors, KeepTheRuntimesNumbersAndHaveNamesOfTheirOwn) {
    const ErrorName errors[] = {
        {device::kSuccess, 0, "no error"},
        {device::kErrorMemoryAllocation, 2, "out of memory"},
        {device::kErrorLaunchFailure, 4, "unspecified launch failure"},
        {device::kErrorLaunchTimeout, 6, "the launch timed out and was terminated"},
        {device::kErrorLaunchOutOfResources, 7, "too many resources requested for launch"},
        {device::kErrorInvalidConfiguration, 9, "invalid configuration argument"},
        {device::kErrorInvalidValue, 11, "invalid argument"},
        {device::kErrorInvalidDevicePointer, 17, "invalid device pointer"},
        {device::kErrorInvalidTexture, 18, "invalid texture reference"},
        {device::kErrorUnknown, 30, "unknown error"},
        {device::kErrorNoKernelImageForDevice, 48, "no kernel image is available for execution on the device"},
        {device::kErrorIllegalAddress, 77, "an illegal memory access was encountered"},
    };
    for (const ErrorName& e : errors) {
        EXPECT_EQ(static_cast<int>(e.error), e.number) << e.text;
        EXPECT_STREQ(device::GetErrorString(e.error), e.text) << e.number;
    }
}

TEST(Allocations, TheKthAllocationFailsWithOutOfMemoryWhenInjected) {
    // Compared as a difference, since other allocations may be alive when the test starts.
    const std::size_t live = device::testing::LiveAllocations();
    // The count starts at this call: the first allocation succeeds, the second fails, and the
    // injection is then used up.
    device::testing::FailAllocation(2);
    void* first = nullptr;
    void* second = nullptr;
    void* third = nullptr;
    EXPECT_EQ(device::Malloc(&first, 64), device::kSuccess);
    EXPECT_EQ(device::Malloc(&second, 64), device::kErrorMemoryAllocation);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(device::Malloc(&third, 64), device::kSuccess) << "only the k-th fails";
    EXPECT_EQ(device::testing::LiveAllocations(), live + 2);
    device::Free(first);
    device::Free(third);
    EXPECT_EQ(device::testing::LiveAllocations(), live);
    int notDevice = 0;
    // The address of a local variable did not come from Malloc, so it must be refused with an
    // error.
    EXPECT_EQ(device::Free(&notDevice), device::kErrorInvalidDevicePointer);
}

TEST(Allocations, ABufferIsAllocatedOnlyWhenTheRuntimeSucceeds) {
    // Several error codes, because a buffer must treat any result other than success as a failure
    // and not just running out of memory.
    for (const device::Error error :
         {device::kErrorMemoryAllocation, device::kErrorInvalidValue, device::kErrorUnknown, device::kErrorLaunchFailure}) {
        device::testing::FailAllocation(1, error);
        device::DeviceBuffer buffer;
        EXPECT_FALSE(buffer.Allocate(64)) << device::GetErrorString(error);
        EXPECT_EQ(buffer.data(), nullptr);
        // The attempt above used up the injected failure, so it is armed again for the allocation
        // that Upload makes.
        device::testing::FailAllocation(1, error);
        const int value = 7;
        EXPECT_FALSE(buffer.Upload(&value, sizeof value)) << device::GetErrorString(error);
        EXPECT_EQ(device::GetLastError(), error);
    }
    // An argument of 0 arms no failure, so the allocation below must succeed.
    device::testing::FailAllocation(0);
    device::DeviceBuffer buffer;
    EXPECT_TRUE(buffer.Allocate(64));
    EXPECT_NE(buffer.data(), nullptr);
}

// CI runs the suite at each instruction-set level with VEXLOR_ISA set: the launches run at that
// level, or at the processor's best where it lacks it.
TEST(ThreadWalkers, RunAtTheInstructionSetLevelThatVexlorIsaAsksFor) {
    const char* wanted = std::getenv("VEXLOR_ISA");
    if (wanted == nullptr || *wanted == '\0') GTEST_SKIP() << "VEXLOR_ISA is not set";
    // Ordered from lowest to highest, because the index serves as the rank.
    const std::string levels[] = {"baseline", "x86-64-v3", "x86-64-v4"};
    const auto rank = [&levels](const std::string& level) {
        // An unknown name gets rank 3, one past the last level, which the assertion below turns
        // into a failure for a misspelt variable.
        return std::find(std::begin(levels), std::end(levels), level) - levels;
    };
    ASSERT_LT(rank(wanted), 3) << wanted;
    const std::string running = device::testing::InstructionSetLevel();
    // Holds on every processor: the launches may fall back to a lower level but must not go above
    // the one asked for.
    EXPECT_LE(rank(running), rank(wanted)) << running;
#if defined(__x86_64__) && !defined(_WIN32)
    // The builtin takes only a string literal, so each level has its own call. The baseline needs
    // no query.
    const bool supported = rank(wanted) == 0 || (rank(wanted) == 1 ? __builtin_cpu_supports("x86-64-v3")
                                                                   : __builtin_cpu_supports("x86-64-v4"));
#elif defined(_WIN32) && defined(__clang__)
    // The system's word, which Wine takes from the processor too: AVX2 (40) for x86-64-v3, whose
    // other features every processor with AVX2 has, and AVX-512 F (41) for x86-64-v4.
    const bool supported = rank(wanted) == 0 || IsProcessorFeaturePresent(rank(wanted) == 1 ? 40 : 41);
#else
    // With no way to ask the processor here, only the upper bound above is checked.
    const bool supported = false;
#endif
    // A lower level is accepted only where the processor lacks the one asked for; otherwise the
    // two must be equal.
    if (supported) {
        EXPECT_EQ(running, wanted);
    }
}

}  // namespace
}  // namespace vexlor
