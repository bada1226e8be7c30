// Radial blur: every pixel becomes the mean of `degree` samples, sample k taken at the pixel's
// position scaled by the 16.16 factors of the caller's tables. Where the samples lie (the zoom
// centre, the strength) is the caller's business; the bytes are treated as three independent
// channels, so RGB and YUV frames are blurred alike.
#include <algorithm>

#include "effects/Effects.h"
#include "kernels/ChannelSums.h"
#include "kernels/Runs.h"
#include "language/Kernel.h"
#include "language/Table.h"

namespace vexlor::effects {
namespace {

// The factors and the row offset of one sample, entry k of the caller's three tables.
struct RadialTap {
    int32_t scaleX, scaleY, offsetY;
};

// The taps of up to 128 samples go with the launch as an argument table.
using ArgumentTaps = ArgumentTable<RadialTap, 128>;

// Longer tables are read from device memory, only at the entries they hold.
struct DeviceTaps {
    const int32_t *scaleX, *scaleY, *offsetY;

    __device__ __forceinline__ RadialTap operator[](int k) const { return {scaleX[k], scaleY[k], offsetY[k]}; }
};

// Adds samples 0..tabled-1 of pixels at columns `col` of row `row` to the three sums. The taps
// are read through a reference, which keeps an argument table where the launch put it (on the
// GPU, a copy would go to each thread's local memory).
template <class Word, class Taps, class Column, class Row>
__device__ __forceinline__ void SumSamples(const Texture<uint32_t>& source, const Taps& taps, int tabled, int width,
                                           const Column& col, const Row& row, Word& sum0, Word& sum1, Word& sum2) {
    constexpr int kMostPixels = PackedChannelSums<Word>::kMostPixels;
    for (int start = 0; start < tabled;) {
        const int end = tabled - start > kMostPixels ? start + kMostPixels : tabled;
        PackedChannelSums<Word> sums;
        for (int k = start; k < end; ++k) {
            // The column is offset by the sample number, the row by the table. Samples are not
            // clamped to the row: one past either end lands in the neighbouring row.
            const RadialTap tap = taps[k];
            const auto sx = WrappingProduct(tap.scaleX, WrappingSum(col, k)) >> 16;
            const auto sy = WrappingProduct(tap.scaleY, WrappingSum(row, tap.offsetY)) >> 16;
            sums.Add(ReadNear(source, sx, WrappingProduct(width, sy)));
        }
        sum0 += sums.Byte0(), sum1 += sums.Byte1(), sum2 += sums.Byte2();
        start = end;
    }
}

// Pixel launch, one thread per pixel; launched only with degree >= 1 and reciprocal 65536 / degree.
// `taps` holds the first `tabled` = min(degree, table length) entries of the tables. The table
// products, the positions and the sample index wrap around in 32 bits for tables far out of range,
// and the sums past 8.4 million samples, where the reciprocal is 0. Lane-generic
// (language/Lanes.h): the samples run once for a row of lanes.
template <class Taps>
struct RadialBlurKernel {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uint32_t> source, Taps taps, int tabled,
                                               int width, uint32_t* dst, int degree, int reciprocal) const {
        using Word = typename Place::template Value<uint32_t>;
        const auto i = place.PixelIndex();
        const auto row = GuardedDivide(As<int>(i), width);
        const auto col = GuardedRemainder(As<int>(i), width);
        Word sum0 = 0u, sum1 = 0u, sum2 = 0u;
        // A row of lanes inside one row of the frame shares its row, and with it the row of each
        // sample.
        if (IsRun(As<int>(i)) && FirstLane(col) <= width - kRunLength<typename Place::Int>) {
            SumSamples(source, taps, tabled, width, col, FirstLane(row), sum0, sum1, sum2);
        } else {
            SumSamples(source, taps, tabled, width, col, row, sum0, sum1, sum2);
        }
        // Past the tables every factor and offset is zero, so every further sample is pixel 0.
        if (degree > tabled) {
            const uint32_t first = tex1Dfetch(source, 0);
            const auto repeats = static_cast<uint32_t>(degree - tabled);
            sum0 += repeats * (first & 0xFFu), sum1 += repeats * (first >> 8 & 0xFFu);
            sum2 += repeats * (first >> 16 & 0xFFu);
        }
        auto mean = [reciprocal](const auto& sum) VEXLOR_INLINE_LAMBDA {
            return (static_cast<uint32_t>(reciprocal) * sum) >> 16;
        };
        place.Store(dst, i, Pack(mean(sum0), mean(sum1), mean(sum2)), true);
    }
};

}  // namespace

bool RadialBlur(EffectCall& call, const RadialBlurParams& p) {
    if (p.pScaleTableX == nullptr || p.pScaleTableY == nullptr || p.pOffsetTableY == nullptr) return false;
    // The caller's device frame is only read; the result is a buffer of the call.
    const FrameBuffer frame = call.Input(), result = call.Spare();
    if (p.degree < 1) {
        device::Memcpy(result, frame, call.pixels() * 4, device::kDeviceToDevice);
        return call.Finish(result);
    }
    // The call frame has rejected a negative length and tables whose bytes pass 32-bit sizes.
    const int tabled = std::min(p.degree, p.nTableLength);
    const Texture<uint32_t> source = View<uint32_t>(frame, call.pixels());
    auto launch = [&](auto taps) {
        device::LaunchLanesInPieces<RadialBlurKernel<decltype(taps)>>(
            call.PixelLaunch(), tabled, source, taps, tabled, call.width(), result, p.degree, 65536 / p.degree);
    };
    if (tabled <= ArgumentTaps::kCapacity) {
        RadialTap entries[ArgumentTaps::kCapacity];
        for (int k = 0; k < tabled; ++k) entries[k] = {p.pScaleTableX[k], p.pScaleTableY[k], p.pOffsetTableY[k]};
        ArgumentTaps taps;
        FillArgumentTable(taps, entries, static_cast<std::size_t>(tabled));
        launch(taps);
    } else {
        const std::size_t tableBytes = static_cast<std::size_t>(tabled) * sizeof(int32_t);
        device::DeviceBuffer scaleX, scaleY, offsetY;
        if (!scaleX.Upload(p.pScaleTableX, tableBytes) || !scaleY.Upload(p.pScaleTableY, tableBytes) ||
            !offsetY.Upload(p.pOffsetTableY, tableBytes))
            return false;
        launch(DeviceTaps{scaleX.as<int32_t>(), scaleY.as<int32_t>(), offsetY.as<int32_t>()});
    }
    return call.Finish(result);
}

}  // namespace vexlor::effects
