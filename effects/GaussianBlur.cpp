// Gaussian blur: a separable convolution with the caller's integer mask of 2r + 1 taps, along the
// rows and then along the columns of a padded frame. The picture lies inside a border of at least
// r pixels, so the mask never leaves the buffer, and the caller gives the divisor of every picture
// column and row, which decides how the border enters the edge averages. Bytes 0, 1 and 2 are
// three independent channels; the whole padded frame always comes back to pDst.
//
// The sums wrap around in 32 bits, so they may be taken in any order and in any grouping that gives
// the same sum modulo 2^32. Two narrower forms are chosen per call from the caller's tables:
// - where every weight fits in 16 signed bits, the taps go in pairs, one pair product sum per two
//   taps (a byte times a 16-bit weight, twice, is exact in 32 bits);
// - where no sum can leave (-2^24, 2^24) and every divisor lies in 1..2^24 - 1, the quotients are
//   taken in single precision, which is exact there (SmallQuotient).
#include <algorithm>
#include <vector>

#include "effects/Effects.h"
#include "kernels/Hsl.h"
#include "kernels/Runs.h"
#include "language/Kernel.h"

namespace vexlor::effects {
namespace {

enum class Along { kRows, kColumns };

// The weights one by one (32-bit), or in pairs: tap 2j in the low and tap 2j + 1 in the high 16
// bits of pair j, the tap past the last one zero.
enum class Taps { kSingle, kPairs };

// A table of taps passed with the launch, when it holds them; a device view otherwise.
constexpr int kTableTaps = 512;
using TapTable = ArgumentTable<uint32_t, kTableTaps>;

__device__ __forceinline__ uint32_t TapAt(const TapTable& taps, int k) { return taps[k]; }
__device__ __forceinline__ uint32_t TapAt(const Texture<uint32_t>& taps, int k) { return tex1Dfetch(taps, k); }

// Tile launch over the padded frame, one thread per padded position; the picture positions get
// their quotients and the others zero. The taps run along the row or down the column, and
// `divisors` holds one divisor per picture column for the row pass and one per picture row for the
// column pass. Lane-generic (language/Lanes.h): the taps run once for a row of lanes.
template <Along Direction, Taps Form, class TapSource>
struct GaussianPass {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uint32_t> source, const TapSource& taps,
                                               Texture<int> divisors, uint32_t* dst, int paddedWidth, int radius,
                                               int width, int height, bool singlePrecision) const {
        using Int = typename Place::Int;
        using Sum = typename Place::template Value<uint32_t>;
        const auto position = place.TilePosition(paddedWidth);
        const Int x = position.x, y = position.y;
        const auto inside = radius <= x && x < width + radius && radius <= y && y < height + radius;
        const Int at = y * paddedWidth + x;
        if (!Any(inside)) {
            place.Store(dst, at, 0u, true);
            return;
        }
        const int tapStride = Direction == Along::kRows ? 1 : paddedWidth;
        const Int first = at - radius * tapStride;
        // The sums of the caller's weights wrap around in 32 bits: they are kept unsigned and
        // divided as signed.
        Sum sum0 = 0u, sum1 = 0u, sum2 = 0u;
        auto sumTaps = [&](auto pixelAt) VEXLOR_INLINE_LAMBDA {
            if constexpr (Form == Taps::kPairs) {
                // The pairs read one tap past the last, whose weight is zero.
                for (int k = 0; k <= 2 * radius; k += 2) {
                    const uint32_t weights = TapAt(taps, k / 2);
                    const auto low = pixelAt(k * tapStride), high = pixelAt((k + 1) * tapStride);
                    auto pair = [&](int shift) VEXLOR_INLINE_LAMBDA {
                        return (low >> shift & 0xFFu) | (high >> shift & 0xFFu) << 16;
                    };
                    sum0 += As<uint32_t>(PairProductSum(pair(0), weights));
                    sum1 += As<uint32_t>(PairProductSum(pair(8), weights));
                    sum2 += As<uint32_t>(PairProductSum(pair(16), weights));
                }
            } else {
                for (int k = 0; k <= 2 * radius; ++k) {
                    const uint32_t weight = TapAt(taps, k);
                    const auto pixel = pixelAt(k * tapStride);
                    sum0 += weight * (pixel & 0xFFu), sum1 += weight * (pixel >> 8 & 0xFFu);
                    sum2 += weight * (pixel >> 16 & 0xFFu);
                }
            }
        };
        // A row of lanes that holds a picture position reads inside the padded frame at every tap
        // (its border is r pixels wide, and r + 1 at the right and bottom), so consecutive lanes
        // read their pixels as one run.
        if (IsRun(first)) {
            sumTaps([&](int offset) VEXLOR_INLINE_LAMBDA { return ReadRun(source, FirstLane(first) + offset, first); });
        } else {
            sumTaps([&](int offset) VEXLOR_INLINE_LAMBDA { return tex1Dfetch(source, first + offset); });
        }
        // Positions outside the picture divide by 1; their quotients are not stored. A row of lanes
        // lies in one row of the frame (one tile row), so the column pass reads its one divisor once.
        const Int divisorAt = Direction == Along::kRows ? x - radius : y - radius;
        const Int divisor = Select(inside,
                                   Direction == Along::kColumns && All(divisorAt == FirstLane(divisorAt))
                                       ? Int(tex1Dfetch(divisors, FirstLane(divisorAt)))
                                       : tex1Dfetch(divisors, divisorAt),
                                   1);
        auto quotient = [&](const Sum& sum) VEXLOR_INLINE_LAMBDA {
            if (singlePrecision) {
                return As<uint32_t>(Lanewise([](int32_t s, int32_t d) VEXLOR_INLINE_LAMBDA { return SmallQuotient(s, d); },
                                             As<int32_t>(sum), divisor));
            }
            return As<uint32_t>(GuardedDivide(As<int32_t>(sum), divisor));
        };
        // Unmasked: a quotient outside 0..255 spills into the neighbouring byte.
        const auto packed = quotient(sum0) | quotient(sum1) << 8 | quotient(sum2) << 16;
        place.Store(dst, at, Select(inside, packed, 0u), true);
    }
};

bool HasZero(const int32_t* values, int32_t count) { return std::find(values, values + count, 0) != values + count; }

// Whether every divisor lies in 1..2^24 - 1.
bool SmallDivisors(const int32_t* values, int32_t count) {
    return std::all_of(values, values + count, [](int32_t d) { return 0 < d && d < (1 << 24); });
}

// Whether every weight fits in 16 signed bits.
bool ShortWeights(const int32_t* mask, std::size_t taps) {
    return std::all_of(mask, mask + taps, [](int32_t w) { return -32768 <= w && w <= 32767; });
}

// Whether every sum of weights times bytes lies in (-2^24, 2^24), without wrapping.
bool SmallSums(const int32_t* mask, std::size_t taps) {
    int64_t positive = 0, negative = 0;
    for (std::size_t k = 0; k < taps; ++k) (mask[k] > 0 ? positive : negative) += int64_t{mask[k]} * 255;
    return positive < (1 << 24) && -negative < (1 << 24);
}

struct PassArguments {
    LaunchShape tiles;
    int64_t tapsPerThread;
    int paddedWidth, radius, width, height;
    bool singlePrecision;
};

// The two passes, the column pass into pDst where the kernels reach it, else into a buffer that is
// copied there.
template <Taps Form, class TapSource>
void LaunchPasses(EffectCall& call, const PassArguments& a, TapSource taps, Texture<uint32_t> source,
                  Texture<int> columnDivisors, uint32_t* rowPass, Texture<int> rowDivisors, std::size_t paddedPixels) {
    device::LaunchLanesInPieces<GaussianPass<Along::kRows, Form, TapSource>>(
        a.tiles, a.tapsPerThread, source, taps, columnDivisors, rowPass, a.paddedWidth, a.radius, a.width, a.height,
        a.singlePrecision);
    uint32_t* const result = call.ResultFor(call.arguments().pDst);
    device::LaunchLanesInPieces<GaussianPass<Along::kColumns, Form, TapSource>>(
        a.tiles, a.tapsPerThread, View<uint32_t>(rowPass, paddedPixels), taps, rowDivisors, result, a.paddedWidth,
        a.radius, a.width, a.height, a.singlePrecision);
    call.CopyToHost(call.arguments().pDst, result, paddedPixels * 4);
}

}  // namespace

bool GaussianBlur(EffectCall& call, const GaussianBlurParams& p) {
    // The call frame has rejected a negative radius and a padded frame too large for 32-bit sizes.
    const int width = call.width(), height = call.height(), radius = p.radius;
    if (p.pGaussianMask == nullptr || p.pMaskSumWidth == nullptr || p.pMaskSumHeight == nullptr) return false;
    if (HasZero(p.pMaskSumWidth, width) || HasZero(p.pMaskSumHeight, height)) return false;
    const auto paddedWidth = static_cast<int32_t>(frame::PaddedSide(width, radius));
    const auto paddedHeight = static_cast<int32_t>(frame::PaddedSide(height, radius));
    const std::size_t paddedPixels = std::size_t(paddedWidth) * paddedHeight, taps = 2 * std::size_t(radius) + 1;

    // The taps as the kernels read them: in pairs where every weight fits in 16 bits.
    const bool inPairs = ShortWeights(p.pGaussianMask, taps);
    std::vector<uint32_t> tapWords(inPairs ? taps / 2 + 1 : taps);
    for (std::size_t k = 0; k < taps; ++k) {
        const auto weight = static_cast<uint32_t>(p.pGaussianMask[k]);
        if (inPairs) {
            tapWords[k / 2] |= (weight & 0xFFFFu) << (k % 2 * 16);
        } else {
            tapWords[k] = weight;
        }
    }
    TapTable table;
    const bool inTable = FillArgumentTable(table, tapWords.data(), tapWords.size());

    // Each pass writes every position of its frame, the border zero, and the column pass reads the
    // row pass's border rows. The input, the caller's frame or its copy, is only read.
    device::DeviceBuffer rowPass, tapBuffer, columnDivisors, rowDivisors;
    if (!rowPass.Allocate(paddedPixels * 4)) return false;
    if ((!inTable && !tapBuffer.Upload(tapWords.data(), tapWords.size() * 4)) ||
        !columnDivisors.Upload(p.pMaskSumWidth, std::size_t(width) * 4) ||
        !rowDivisors.Upload(p.pMaskSumHeight, std::size_t(height) * 4))
        return false;

    const PassArguments arguments{
        frame::TileLaunch(paddedWidth, paddedHeight), static_cast<int64_t>(taps), paddedWidth, radius, width, height,
        SmallSums(p.pGaussianMask, taps) && SmallDivisors(p.pMaskSumWidth, width) &&
            SmallDivisors(p.pMaskSumHeight, height)};
    const auto source = View<uint32_t>(call.Input(), paddedPixels);
    const auto columns = View<int>(columnDivisors.data(), width), rows = View<int>(rowDivisors.data(), height);
    const auto tapView = View<uint32_t>(tapBuffer.data(), tapWords.size());
    uint32_t* const intermediate = rowPass.as<uint32_t>();
    if (inPairs && inTable) {
        LaunchPasses<Taps::kPairs>(call, arguments, table, source, columns, intermediate, rows, paddedPixels);
    } else if (inPairs) {
        LaunchPasses<Taps::kPairs>(call, arguments, tapView, source, columns, intermediate, rows, paddedPixels);
    } else if (inTable) {
        LaunchPasses<Taps::kSingle>(call, arguments, table, source, columns, intermediate, rows, paddedPixels);
    } else {
        LaunchPasses<Taps::kSingle>(call, arguments, tapView, source, columns, intermediate, rows, paddedPixels);
    }
    return true;
}

}  // namespace vexlor::effects
