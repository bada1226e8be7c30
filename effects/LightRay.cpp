// Light rays from a centre point: each pixel is screen-blended with the mean of `degree` samples
// taken on the line through the pixel and the centre, at the scale factors of the caller's two
// ray tables. The effect works in RGB; a YUV frame is converted on the way in and out.
#include <algorithm>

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

// Linear launch, one thread per pixel; launched only with degree >= 1. The offsets from a centre
// far from the frame, their products with the table, the positions and the sample index wrap
// around in 32 bits. Lane-generic (language/Lanes.h): the samples run once for a row of lanes.
struct LightRayKernel {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uint32_t> source, const RayTable& rays,
                                               int width, uint32_t* dst, int degree, int intX, int intY) const {
        using Word = typename Place::template Value<uint32_t>;
        const auto i = As<int>(place.PixelIndex());
        const auto row = GuardedDivide(i, width);
        const auto col = i - row * width;
        const auto dx = WrappingDifference(col, intX), dy = WrappingDifference(row, intY);
        const int tabled = degree < kTabledSamples ? degree : kTabledSamples;
        static_assert(kTabledSamples <= PackedChannelSums<Word>::kMostPixels);
        PackedChannelSums<Word> sums;
        auto sampleRays = [&](const auto& dy) VEXLOR_INLINE_LAMBDA {
            for (int k = 0; k < tabled; ++k) {
                // Samples are not clamped to the row: one past either side lands in the next row.
                // Sample k lies at column intX + columnStep of row sy.
                const auto columnStep = WrappingProduct(dx, rays[k]) >> 16;
                const auto sy = WrappingSum(intY, WrappingProduct(dy, rays[k + kRayTableEntries]) >> 16);
                sums.Add(ReadNear(source, columnStep, WrappingSum(intX, WrappingProduct(width, sy))));
            }
        };
        // A row of lanes inside one row of the frame shares its row offset, and with it the row of
        // each sample.
        if (IsRun(i) && FirstLane(col) <= width - kRunLength<typename Place::Int>) {
            sampleRays(FirstLane(dy));
        } else {
            sampleRays(dy);
        }
        Word sum0 = sums.Byte0(), sum1 = sums.Byte1(), sum2 = sums.Byte2();
        // Past the table every factor is zero, so every further sample is the centre pixel.
        if (degree > tabled) {
            const uint32_t centre = tex1Dfetch(source, WrappingSum(intX, WrappingProduct(width, intY)));
            const auto repeats = static_cast<uint32_t>(degree - tabled);
            sum0 += repeats * (centre & 0xFFu), sum1 += repeats * (centre >> 8 & 0xFFu);
            sum2 += repeats * (centre >> 16 & 0xFFu);
        }
        const Word pixel = tex1Dfetch(source, i);
        const uint32_t reciprocal = static_cast<uint32_t>(GuardedDivide(65536, degree));
        auto screen = [reciprocal](const auto& own, const auto& sum) VEXLOR_INLINE_LAMBDA {
            const auto mean = ((reciprocal * sum) >> 16) & 0xFFu;
            return 255u - (((255u - own) * (255u - mean)) >> 8);
        };
        place.Store(dst, i,
                    Pack(screen(pixel & 0xFFu, sum0), screen(pixel >> 8 & 0xFFu, sum1),
                         screen(pixel >> 16 & 0xFFu, sum2)),
                    true);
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
    // A thread's work is its samples along the table; those past it cost one read.
    device::LaunchLanesInPieces<LightRayKernel>(launch, std::min(p.degree, kTabledSamples), source, rays,
                                                call.width(), result, p.degree, intX, intY);
    return call.Finish(result);
}

}  // namespace vexlor::effects
