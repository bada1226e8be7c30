// Bloom: a bright pass keeps what lies above a brightness threshold and compresses it; the bright
// image is then spread along the caller's light streaks (tap positions and weights) and added,
// with the bright image itself, onto the frame with saturation at 255. Bytes 0, 1 and 2 are three
// independent channels, whatever the frame's format.
#include <algorithm>
#include <cmath>
#include <vector>

#include "effects/Effects.h"
#include "kernels/Runs.h"
#include "language/Kernel.h"

namespace vexlor::effects {
namespace {

// A byte through the bright-pass curve: up to 172 gives 0, 173 gives 1, 255 gives 84.
VEXLOR_SHARED_CODE uint32_t BrightPass(uint32_t value) {
    const float level = static_cast<float>(value) / 255.0f * 2.2222223f;
    const float spread = level / 0.8f / 0.8f;
    const float excess = level * (spread + 1.0f) - 5.0f;
    const float z = excess > 0.0f ? excess : 0.0f;
    return TruncateToUint(z / (z + 10.0f) * 255.0f);
}

// The curve at every byte, worked out once by the call with the same arithmetic.
using BrightCurve = ArgumentTable<uint32_t, 256>;

BrightCurve BrightCurveTable() {
    BrightCurve curve;
    for (uint32_t value = 0; value < 256; ++value) curve.values[value] = BrightPass(value);
    return curve;
}

// The bright image as the streaks read it: each byte's bright value as the bits of a float, made
// once per pixel rather than once per tap. The float of a whole number below 256 has its low 16
// bits zero, so the upper halves of bytes 0's and 1's floats share one word (byte 0's in the low
// half); byte 2's float has a plane of its own.
struct BrightPlanes {
    uint32_t *pairs, *third;
};

struct BrightViews {
    Texture<uint32_t> pairs, third;
};

using maths::detail::BitsOf;
using maths::detail::FloatOf;

// Linear launch, one thread per pixel; padding threads write the padding of the bright image.
// Lane-generic.
struct BloomBrightImage {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> frame, const BrightCurve& curve,
                                               BrightPlanes dst) const {
        const auto i = place.PixelIndex();
        const auto pixel = tex1Dfetch(frame, As<int>(i));
        auto pair = [&curve](int byte0, int byte1) VEXLOR_INLINE_LAMBDA {
            return BitsOf(static_cast<float>(curve[byte0])) >> 16 | BitsOf(static_cast<float>(curve[byte1]));
        };
        auto third = [&curve](int byte2) VEXLOR_INLINE_LAMBDA { return BitsOf(static_cast<float>(curve[byte2])); };
        place.Store(dst.pairs, i, Lanewise(pair, pixel.x, pixel.y), true);
        place.Store(dst.third, i, Lanewise(third, pixel.z), true);
    }
};

// A pixel's three bright values, as floats, from its words of the two planes.
template <class Word>
__device__ __forceinline__ auto BrightByte0(const Word& pairs) {
    return Lanewise([](uint32_t word) VEXLOR_INLINE_LAMBDA { return FloatOf(word << 16); }, pairs);
}
template <class Word>
__device__ __forceinline__ auto BrightByte1(const Word& pairs) {
    return Lanewise([](uint32_t word) VEXLOR_INLINE_LAMBDA { return FloatOf(word & 0xFFFF0000u); }, pairs);
}
template <class Word>
__device__ __forceinline__ auto BrightByte2(const Word& third) {
    return Lanewise([](uint32_t word) VEXLOR_INLINE_LAMBDA { return FloatOf(word); }, third);
}

// Lane-generic: one thread's int, or a row of lanes.
template <class Int>
__device__ __forceinline__ Int ClampToLine(const Int& position, int length) {
    return Select(position < 0, 0, Select(position >= length, length - 1, position));
}

// accumulator + value * weight, truncated back to a whole number: an unsigned integer, saturating
// (a negative sum gives 0), or, where the call has shown that every sum lies in [0, 2^31), the
// float's whole part, kept as a float. There the two agree: the whole part of a float is a float,
// so converting the truncated integer back gives that whole part, and the next step adds to the
// same value. The weight goes into every lane as it is, with no addition to zeros.
template <bool kPlainTruncation, class Sum, class Value>
__device__ __forceinline__ Sum Accumulate(const Sum& accumulator, const Value& value, float weight) {
    const auto sum = As<float>(accumulator) + value * Value(weight);
    if constexpr (kPlainTruncation) {
        return Lanewise([](float s) VEXLOR_INLINE_LAMBDA { return truncf(s); }, sum);
    } else {
        return Lanewise([](float s) VEXLOR_INLINE_LAMBDA { return TruncateToUint(s); }, sum);
    }
}

// The accumulator as the unsigned integer that the merge scales.
template <bool kPlainTruncation, class Sum>
__device__ __forceinline__ auto WholeSum(const Sum& accumulator) {
    if constexpr (kPlainTruncation) {
        return As<uint32_t>(As<int32_t>(accumulator));
    } else {
        return accumulator;
    }
}

// Whether every sum of the streak pass lies in [0, 2^30) whatever the bright bytes (at most 255):
// the weights finite and non-negative, and the sums of a pixel reading 255 at every tap below
// 2^30. Float products, sums and truncations are monotonic, so those sums bound every pixel's.
bool SumsStayInRange(const float* weights, int kernelNumber, int lightNumber) {
    for (int k = 0; k < kernelNumber; ++k) {
        if (!(weights[k] >= 0.0f && weights[k] <= 3.4028235e38f)) return false;
    }
    uint32_t sum = 0;
    for (int light = 0; light < lightNumber; ++light) {
        for (int k = 0; k < kernelNumber; ++k) {
            const float next = static_cast<float>(sum) + 255.0f * weights[k];
            if (!(next < 1073741824.0f)) return false;
            sum = static_cast<uint32_t>(next);
        }
    }
    return true;
}

// How far the scaled taps reach from a pixel: the least and greatest column and row offsets of the
// tap table's entries. A place whose pixels lie in one row, with every tap's offsets inside the
// frame, needs no clamp: each tap is then the run at a fixed distance from its pixels. A call of
// at most 65536 taps, each its own table entry, has tables for that (`runs`).
struct TapReach {
    int left, right, up, down;
    bool runs;
};

// A launch of the streak pass runs taps [first, last) of the whole kernelNumber * lightNumber,
// counted light-major; tap `first` has weight `firstWeight`. A launch that leaves taps to the next
// keeps each pixel's sums in `partial`, from which the next launch goes on, so the sums are those
// of one launch over every tap.
struct TapRange {
    int first, last, whole, firstWeight;
};

template <bool kPlainTruncation>
using SumOf = std::conditional_t<kPlainTruncation, float, uint32_t>;

template <bool kPlainTruncation>
struct PartialSums {
    Texture<SumOf<kPlainTruncation>> read[3];
    SumOf<kPlainTruncation>* write[3];
};

// The tap weights, one per tap of a light: at most 255.
using TapWeights = ArgumentTable<float, 255>;

// Linear launch over the bright image's pixels. `taps` holds the tap offsets scaled to the frame's
// width, light-major, and weight k applies to tap k of every light; `runOffsets` and `runWeights`
// hold each tap's distance in pixels and its weight, for places within `reach`. The taps are
// averaged over the taps of one light, not over the lights, so more lights give a stronger glow. A
// tap far out of range wraps its scaled position around in 32 bits before the clamp. Lane-generic
// (language/Lanes.h): the taps run once for a row of lanes.
template <bool kPlainTruncation>
struct BloomStreaksAndMerge {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> frame, BrightViews bright,
                                               Texture<int2> taps, Texture<int> runOffsets,
                                               Texture<float> runWeights, TapReach reach,
                                               const TapWeights& weights, int width, int height, uint32_t* dst,
                                               uint8_t kernelNumber, uint16_t lightNumber, TapRange range,
                                               PartialSums<kPlainTruncation> partial) const {
        using Int = typename Place::Int;
        using Sum = typename Place::template Value<SumOf<kPlainTruncation>>;
        const Int pixel = As<int>(place.PixelIndex());
        Sum sum0 = Sum(0), sum1 = Sum(0), sum2 = Sum(0);
        if (range.first > 0) {
            sum0 = tex1Dfetch(partial.read[0], pixel);
            sum1 = tex1Dfetch(partial.read[1], pixel);
            sum2 = tex1Dfetch(partial.read[2], pixel);
        }
        if (lightNumber > 0) {
            // The first pixel's row and column; the others' only where a tap is clamped lane by lane.
            const int firstRow = GuardedDivide(FirstLane(pixel), width), firstCol = FirstLane(pixel) - firstRow * width;
            const bool oneRow = IsRun(pixel) && firstCol <= width - kRunLength<Int>;
            auto accumulate = [&](const auto& pairs, const auto& third, float weight) VEXLOR_INLINE_LAMBDA {
                sum0 = Accumulate<kPlainTruncation>(sum0, BrightByte0(pairs), weight);
                sum1 = Accumulate<kPlainTruncation>(sum1, BrightByte1(pairs), weight);
                sum2 = Accumulate<kPlainTruncation>(sum2, BrightByte2(third), weight);
            };
            auto accumulateRun = [&](int first, float weight) VEXLOR_INLINE_LAMBDA {
                accumulate(ReadRun(bright.pairs, first, pixel), ReadRun(bright.third, first, pixel), weight);
            };
            if (reach.runs && oneRow && reach.left >= -firstCol && reach.right <= width - kRunLength<Int> - firstCol &&
                reach.up >= -firstRow && reach.down <= height - 1 - firstRow) {
                for (int t = range.first; t < range.last; ++t)
                    accumulateRun(FirstLane(pixel) + ReadInside(runOffsets, t), ReadInside(runWeights, t));
            } else {
                const Int row = GuardedDivide(pixel, width), col = pixel - row * width;
                // Wraps at 65536, like the table index it is. It stays inside the tables, which
                // hold the first min(kernelNumber * lightNumber, 65536) entries: all it reaches.
                uint16_t tap = static_cast<uint16_t>(range.first);
                for (int t = range.first, k = range.firstWeight; t < range.last; ++t, ++tap) {
                    const int2 offset = ReadInside(taps, tap);
                    // Where the place's pixels lie in one row and the tap keeps them inside it,
                    // their taps are a run of pixels of that row.
                    const int runX = WrappingSum(offset.x, firstCol);
                    const int runY = ClampToLine(WrappingSum(offset.y, firstRow), height);
                    if (oneRow && runX >= 0 && runX <= width - kRunLength<Int>) {
                        accumulateRun(runY * width + runX, weights[k]);
                    } else {
                        const Int at = ClampToLine(WrappingSum(offset.y, row), height) * width +
                                       ClampToLine(WrappingSum(offset.x, col), width);
                        accumulate(tex1Dfetch(bright.pairs, at), tex1Dfetch(bright.third, at), weights[k]);
                    }
                    k = k + 1 < kernelNumber ? k + 1 : 0;
                }
            }
        }
        if (range.last < range.whole) {
            place.Store(partial.write[0], pixel, sum0, true);
            place.Store(partial.write[1], pixel, sum1, true);
            place.Store(partial.write[2], pixel, sum2, true);
            return;
        }
        const uint32_t reciprocal = GuardedDivide(65536u, uint32_t{kernelNumber});
        auto merge = [reciprocal](uint32_t s, uint32_t b, uint32_t sum) VEXLOR_INLINE_LAMBDA {
            const uint32_t value = s + b + ((reciprocal * sum) >> 16);
            return value < 255 ? value : 255u;
        };
        const auto in = tex1Dfetch(frame, pixel);
        const auto pairs = tex1Dfetch(bright.pairs, pixel), third = tex1Dfetch(bright.third, pixel);
        auto own = [](const auto& value) VEXLOR_INLINE_LAMBDA { return As<uint32_t>(As<int>(value)); };
        // The bright image's padding is written too, as a launch of one thread per pixel would.
        place.Store(dst, pixel,
                    Pack(Lanewise(merge, in.x, own(BrightByte0(pairs)), WholeSum<kPlainTruncation>(sum0)),
                         Lanewise(merge, in.y, own(BrightByte1(pairs)), WholeSum<kPlainTruncation>(sum1)),
                         Lanewise(merge, in.z, own(BrightByte2(third)), WholeSum<kPlainTruncation>(sum2))),
                    true);
    }
};

// The tap offsets times the scale, wrapped in 32 bits, as the streaks use them; how far they reach;
// and each tap's distance in pixels, row offset * width + column offset, wrapped in 32 bits. The
// streaks read the distances for places inside the reach only, where each is the difference of two
// pixel indices of the bright image and so held exactly.
struct ScaledTaps {
    std::vector<int2> offsets;
    std::vector<int> runOffsets;
    std::vector<float> runWeights;
    TapReach reach{0, 0, 0, 0, false};
};

// `count` table entries of the `whole` taps of a call.
ScaledTaps ScaleTaps(const int32_t* taps, std::size_t count, std::size_t whole, uint16_t scaleRatio, int width,
                     const float* weights, int kernelNumber) {
    ScaledTaps scaled;
    TapReach& r = scaled.reach;
    for (std::size_t e = 0; e < count; ++e) {
        const int dx = WrappingProduct(taps[2 * e], scaleRatio), dy = WrappingProduct(taps[2 * e + 1], scaleRatio);
        scaled.offsets.push_back(int2{dx, dy});
        scaled.runOffsets.push_back(WrappingSum(WrappingProduct(dy, width), dx));
        r = e == 0 ? TapReach{dx, dx, dy, dy, false}
                   : TapReach{std::min(r.left, dx), std::max(r.right, dx), std::min(r.up, dy), std::max(r.down, dy),
                              false};
    }
    r.runs = whole == count && count != 0;
    if (r.runs) {
        scaled.runWeights.resize(count);
        for (std::size_t t = 0; t < count; ++t) scaled.runWeights[t] = weights[t % kernelNumber];
    }
    return scaled;
}

}  // namespace

bool Bloom(EffectCall& call, const BloomParams& p) {
    // The tables are read wherever they have entries to give: the weights whenever there are taps
    // per light, even with no light. The tap counter wraps at 65536, so no entry past that is read.
    const std::size_t tapCount = std::size_t{p.kernelNumber} * p.lightNumber, weightCount = p.kernelNumber;
    const std::size_t tapsRead = std::min<std::size_t>(tapCount, 65536);
    if (p.nReferenceWidth == 0) return false;
    if ((tapCount != 0 && p.pKernelPos == nullptr) || (weightCount != 0 && p.pWeight == nullptr)) return false;
    TapWeights weights;
    if (!FillArgumentTable(weights, p.pWeight, weightCount)) return false;
    const LaunchShape launch = call.LinearLaunch();
    // The bright image covers the launch's whole blocks, which the merge reads past the last pixel.
    const std::size_t brightPixels = std::size_t{launch.grid.x} * kBlockThreads;
    const auto scaleRatio = static_cast<uint16_t>(static_cast<uint32_t>(call.width()) / p.nReferenceWidth);
    const ScaledTaps scaled =
        ScaleTaps(p.pKernelPos, tapsRead, tapCount, scaleRatio, call.width(), p.pWeight, p.kernelNumber);
    device::DeviceBuffer bright, taps, runOffsets, runWeights;
    if (!bright.Allocate(brightPixels * 2 * 4) || !taps.Upload(scaled.offsets.data(), tapsRead * sizeof(int2)) ||
        !runOffsets.Upload(scaled.runOffsets.data(), tapsRead * sizeof(int)) ||
        !runWeights.Upload(scaled.runWeights.data(), scaled.runWeights.size() * sizeof(float)))
        return false;

    // The caller's device frame is only read; the result is a buffer of the call.
    const FrameBuffer frame = call.Input(), result = call.Spare();
    const BrightPlanes planes{bright.as<uint32_t>(), bright.as<uint32_t>() + brightPixels};
    device::LaunchLanes<BloomBrightImage>(launch, call.Pixels(frame), BrightCurveTable(), planes);
    // A block's threads run a launch's taps, which a piece of a launch cannot cut: where a block's
    // loops over every tap would outlast a piece, the taps are run a range at a time.
    const int whole = static_cast<int>(tapCount);
    const int tapsPerLaunch =
        static_cast<int>(std::min<int64_t>(device::StepsInOneBlockPiece(launch), std::max(whole, 1)));
    device::DeviceBuffer partial[2];
    if (tapsPerLaunch < whole) {
        for (device::DeviceBuffer& sums : partial) {
            if (!sums.Allocate(brightPixels * 3 * 4)) return false;
        }
    }
    auto streaks = [&](auto plainTruncation) {
        constexpr bool kPlain = decltype(plainTruncation)::value;
        using Element = SumOf<kPlain>;
        auto plane = [brightPixels](const device::DeviceBuffer& sums, int c) {
            return sums.data() != nullptr ? sums.as<Element>() + c * brightPixels : nullptr;
        };
        for (int first = 0, turn = 0;; first += tapsPerLaunch, turn ^= 1) {
            const int last = first + std::min(whole - first, tapsPerLaunch);
            const device::DeviceBuffer &in = partial[turn ^ 1], &out = partial[turn];
            const PartialSums<kPlain> sums{
                {View<Element>(plane(in, 0), brightPixels), View<Element>(plane(in, 1), brightPixels),
                 View<Element>(plane(in, 2), brightPixels)},
                {plane(out, 0), plane(out, 1), plane(out, 2)}};
            device::LaunchLanesInPieces<BloomStreaksAndMerge<kPlain>>(
                launch, static_cast<int64_t>(last - first), call.Pixels(frame),
                BrightViews{View<uint32_t>(planes.pairs, brightPixels), View<uint32_t>(planes.third, brightPixels)},
                View<int2>(taps.data(), tapsRead), View<int>(runOffsets.data(), tapsRead),
                View<float>(runWeights.data(), scaled.runWeights.size()), scaled.reach, weights, call.width(),
                call.height(), result, p.kernelNumber, p.lightNumber,
                TapRange{first, last, whole, p.kernelNumber > 0 ? first % p.kernelNumber : 0}, sums);
            if (last >= whole) break;
        }
    };
    if (SumsStayInRange(p.pWeight, p.kernelNumber, p.lightNumber)) {
        streaks(std::true_type{});
    } else {
        streaks(std::false_type{});
    }
    return call.Finish(result);
}

}  // namespace vexlor::effects
