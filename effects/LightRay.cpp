// Light rays from a centre point: each pixel is screen-blended with the mean of `degree` samples
// taken on the line through the pixel and the centre, at the scale factors of the caller's two
// ray tables. The effect works in RGB; a YUV frame is converted on the way in and out.
#include <algorithm>
#include <type_traits>

#include "effects/Effects.h"
#include "kernels/ChannelSums.h"
#include "kernels/Runs.h"
#include "language/Kernel.h"
#include "language/Table.h"

namespace vexlor::effects {
namespace {

constexpr int kRayTableEntries = 64;

// The scale factors of the column offset in entries 0..63 and those of the row offset in 64..127.
// Samples 64..127 take their row factor from entries 128..191, which hold zero, as the reads past a
// table of 128 entries give.
using RayTable = ArgumentTable<int32_t, 3 * kRayTableEntries>;
constexpr int kTabledSamples = 2 * kRayTableEntries;

// Each thread takes kRowsPerThread pixels of one column, one below the other: their samples along
// the table share the column offsets, and with them the spans that the reads of a row of lanes
// take their elements from. Thread t takes column t % width of group t / width; every pixel of the
// launch's `pixels` (the frame and the rest of its last block), pixel i at row i / width and
// column i % width, is computed by one thread, as the pixel alone gives it.
constexpr int kRowsPerThread = 3;

// The groups of rows of a launch over `pixels` pixels of a frame `width` wide (none without
// columns).
inline int64_t RowGroups(int64_t pixels, int32_t width) {
    if (width < 1) return 0;
    const int64_t rows = (pixels + width - 1) / width;
    return (rows + kRowsPerThread - 1) / kRowsPerThread;
}

// Launched only with degree >= 1 and width >= 1, over width * groups threads at least. The offsets
// from a centre far from the frame, their products with the table, the positions and the sample
// index wrap around in 32 bits. Lane-generic (language/Lanes.h): the samples run once for a row of
// lanes.
struct LightRayKernel {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uint32_t> source, const RayTable& rays,
                                               int width, int pixels, int groups, uint32_t* dst, int degree, int intX,
                                               int intY) const {
        using Word = typename Place::template Value<uint32_t>;
        using Int = typename Place::Int;
        const Int t = As<int>(place.PixelIndex());
        const auto threadActive = t < width * groups;
        const Int group = GuardedDivide(t, width);
        const Int col = t - group * width, firstRow = WrappingProduct(group, kRowsPerThread);
        const Int dx = WrappingDifference(col, intX);
        const int tabled = degree < kTabledSamples ? degree : kTabledSamples;
        static_assert(kTabledSamples <= PackedChannelSums<Word>::kMostPixels);
        PackedChannelSums<Word> sums[kRowsPerThread];
        auto sampleRays = [&](const auto& firstDy) VEXLOR_INLINE_LAMBDA {
            using Base = std::decay_t<decltype(firstDy)>;
            // Samples are not clamped to the row: one past either side lands in the next row.
            // Sample k lies at column intX + columnStep(k) of row sy, which starts at base(k, r).
            auto columnStep = [&](int k) VEXLOR_INLINE_LAMBDA { return Int(WrappingProduct(dx, rays[k]) >> 16); };
            auto base = [&](int k, int r) VEXLOR_INLINE_LAMBDA {
                const auto dy = WrappingSum(firstDy, r);
                const auto sy = WrappingSum(intY, WrappingProduct(dy, rays[k + kRayTableEntries]) >> 16);
                return Base(WrappingSum(intX, WrappingProduct(width, sy)));
            };
            // The samples that need no gather, up to the first that does; the rest one by one.
            int k = 0;
            for (; k < tabled; ++k) {
                Base bases[kRowsPerThread];
                for (int r = 0; r < kRowsPerThread; ++r) bases[r] = base(k, r);
                Word samples[kRowsPerThread];
                if (!ReadNearInOneLoad(source, columnStep(k), bases, samples)) break;
                for (int r = 0; r < kRowsPerThread; ++r) sums[r].Add(samples[r]);
            }
            for (; k < tabled; ++k) {
                for (int r = 0; r < kRowsPerThread; ++r) sums[r].Add(ReadNear(source, columnStep(k), base(k, r)));
            }
        };
        // A row of lanes in one group shares its rows, and with them the row of each sample.
        if (IsRun(t) && FirstLane(col) <= width - kRunLength<Int>) {
            sampleRays(WrappingDifference(FirstLane(firstRow), intY));
        } else {
            sampleRays(WrappingDifference(firstRow, intY));
        }
        // Past the table every factor is zero, so every further sample is the centre pixel.
        uint32_t centre[3] = {0u, 0u, 0u}, repeats = 0u;
        if (degree > tabled) {
            const uint32_t pixel = tex1Dfetch(source, WrappingSum(intX, WrappingProduct(width, intY)));
            centre[0] = pixel & 0xFFu, centre[1] = pixel >> 8 & 0xFFu, centre[2] = pixel >> 16 & 0xFFu;
            repeats = static_cast<uint32_t>(degree - tabled);
        }
        const uint32_t reciprocal = static_cast<uint32_t>(GuardedDivide(65536, degree));
        auto screen = [reciprocal](const auto& own, const auto& sum) VEXLOR_INLINE_LAMBDA {
            const auto mean = ((reciprocal * sum) >> 16) & 0xFFu;
            return 255u - (((255u - own) * (255u - mean)) >> 8);
        };
        for (int r = 0; r < kRowsPerThread; ++r) {
            const Int i = WrappingSum(WrappingProduct(WrappingSum(firstRow, r), width), col);
            const Word sum0 = sums[r].Byte0() + repeats * centre[0], sum1 = sums[r].Byte1() + repeats * centre[1];
            const Word sum2 = sums[r].Byte2() + repeats * centre[2];
            const Word pixel = tex1Dfetch(source, i);
            place.Store(dst, i,
                        Pack(screen(pixel & 0xFFu, sum0), screen(pixel >> 8 & 0xFFu, sum1),
                             screen(pixel >> 16 & 0xFFu, sum2)),
                        threadActive && i < pixels);
        }
    }
};

}  // namespace

bool LightRay(EffectCall& call, const LightRayParams& p) {
    if (p.pRayTableX == nullptr || p.pRayTableY == nullptr) return false;
    int32_t entries[kTabledSamples];
    std::copy_n(p.pRayTableX, kRayTableEntries, entries);
    std::copy_n(p.pRayTableY, kRayTableEntries, entries + kRayTableEntries);
    RayTable rays;
    FillArgumentTable(rays, entries, kTabledSamples);

    const FrameBuffer frame = call.Input(), result = call.Spare();
    // Samples past the last pixel read the rest of the last block: a host frame's is cleared, and a
    // YUV frame's holds the conversion of zero bytes (green 135).
    const LaunchShape launch = call.LinearLaunch();
    const std::size_t launchPixels = std::size_t{launch.grid.x} * kBlockThreads;
    if (p.degree < 1) {
        // The rest of the last block too, as the kernel writes it, so that a result taken as the
        // next call's input holds nothing unwritten there.
        device::Memcpy(result, frame, launchPixels * 4, device::kDeviceToDevice);
        return call.Finish(result);
    }
    const Texture<uint32_t> source = View<uint32_t>(frame, launchPixels);
    const int32_t intX = TruncateToInt(double{p.fCenterX} * call.width());
    const int32_t intY = TruncateToInt(double{p.fCenterY} * call.height());
    const int32_t width = call.width();
    const int64_t groups = RowGroups(static_cast<int64_t>(launchPixels), width);
    // A thread's work is its pixels' samples along the table; those past it cost one read.
    device::LaunchLanesInPieces<LightRayKernel>(
        frame::LinearLaunch(width * groups), int64_t{kRowsPerThread} * std::min(p.degree, kTabledSamples), source, rays,
        width, static_cast<int>(launchPixels), static_cast<int>(groups), result, p.degree, intX, intY);
    return call.Finish(result);
}

}  // namespace vexlor::effects
