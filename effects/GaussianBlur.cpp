// Gaussian blur: a separable convolution with the caller's integer mask of 2r + 1 taps, along the
// rows and then along the columns of a padded frame. The picture lies inside a border of at least
// r pixels, so the mask never leaves the buffer, and the caller gives the divisor of every picture
// column and row, which decides how the border enters the edge averages. Bytes 0, 1 and 2 are
// three independent channels; the whole padded frame always comes back to pDst.
#include <algorithm>

#include "effects/Effects.h"
#include "language/Kernel.h"

namespace vexlor::effects {
namespace {

enum class Along { kRows, kColumns };

// Tile launch over the padded frame, one thread per padded position; only picture positions are
// written. The taps run along the row or down the column, and `divisors` holds one divisor per
// picture column for the row pass and one per picture row for the column pass. Lane-generic
// (language/Lanes.h): the taps run once for a row of lanes.
template <Along Direction>
struct GaussianPass {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> source, Texture<int> mask,
                                               Texture<int> divisors, uint32_t* dst, int paddedWidth, int radius,
                                               int width, int height) const {
        using Int = typename Place::Int;
        const auto position = place.TilePosition(paddedWidth);
        const Int x = position.x, y = position.y;
        const auto inside = radius <= x && x < width + radius && radius <= y && y < height + radius;
        if (!Any(inside)) return;
        const int tapStride = Direction == Along::kRows ? 1 : paddedWidth;
        const Int first = y * paddedWidth + x - radius * tapStride;
        // The sums of the caller's weights wrap around in 32 bits: they are kept unsigned and
        // divided as signed.
        typename Place::template Value<uint32_t> sum0 = 0u, sum1 = 0u, sum2 = 0u;
        for (int k = 0; k <= 2 * radius; ++k) {
            const auto weight = static_cast<uint32_t>(tex1Dfetch(mask, k));
            const auto pixel = tex1Dfetch(source, first + k * tapStride);
            sum0 += weight * pixel.x, sum1 += weight * pixel.y, sum2 += weight * pixel.z;
        }
        const Int divisor = tex1Dfetch(divisors, Direction == Along::kRows ? x - radius : y - radius);
        auto quotient = [&divisor](const auto& sum) VEXLOR_INLINE_LAMBDA {
            return As<uint32_t>(GuardedDivide(As<int32_t>(sum), divisor));
        };
        // Unmasked: a quotient outside 0..255 spills into the neighbouring byte.
        place.Store(dst, y * paddedWidth + x, quotient(sum0) | quotient(sum1) << 8 | quotient(sum2) << 16, inside);
    }
};

bool HasZero(const int32_t* values, int32_t count) { return std::find(values, values + count, 0) != values + count; }

}  // namespace

bool GaussianBlur(EffectCall& call, const GaussianBlurParams& p) {
    // The call frame has rejected a negative radius and a padded frame too large for 32-bit sizes.
    const int width = call.width(), height = call.height(), radius = p.radius;
    if (p.pGaussianMask == nullptr || p.pMaskSumWidth == nullptr || p.pMaskSumHeight == nullptr) return false;
    if (HasZero(p.pMaskSumWidth, width) || HasZero(p.pMaskSumHeight, height)) return false;
    const auto paddedWidth = static_cast<int32_t>(frame::PaddedSide(width, radius));
    const auto paddedHeight = static_cast<int32_t>(frame::PaddedSide(height, radius));
    const std::size_t paddedPixels = std::size_t(paddedWidth) * paddedHeight, taps = 2 * std::size_t(radius) + 1;

    // The column pass reads the row pass, whose rows outside the picture stay zero.
    device::DeviceBuffer rowPass, mask, columnDivisors, rowDivisors;
    if (!rowPass.Allocate(paddedPixels * 4)) return false;
    device::Memset(rowPass.data(), 0, paddedPixels * 4);
    if (!mask.Upload(p.pGaussianMask, taps * 4) || !columnDivisors.Upload(p.pMaskSumWidth, std::size_t(width) * 4) ||
        !rowDivisors.Upload(p.pMaskSumHeight, std::size_t(height) * 4))
        return false;
    // The passes write only the picture: the border comes back zero. The caller's device frame is
    // only read.
    const FrameBuffer result = call.Spare();
    device::Memset(result, 0, paddedPixels * 4);

    const LaunchShape tiles = frame::TileLaunch(paddedWidth, paddedHeight);
    const Texture<int> maskTaps = View<int>(mask.data(), taps);
    const auto tapsPerThread = static_cast<int64_t>(taps);
    device::LaunchLanesInPieces<GaussianPass<Along::kRows>>(tiles, tapsPerThread,
                                                        View<uchar4>(call.Input(), paddedPixels), maskTaps,
                                                        View<int>(columnDivisors.data(), width),
                                                        rowPass.as<uint32_t>(), paddedWidth, radius, width, height);
    device::LaunchLanesInPieces<GaussianPass<Along::kColumns>>(tiles, tapsPerThread,
                                                           View<uchar4>(rowPass.data(), paddedPixels), maskTaps,
                                                           View<int>(rowDivisors.data(), height), result, paddedWidth,
                                                           radius, width, height);
    call.CopyToHost(call.arguments().pDst, result, paddedPixels * 4);
    return true;
}

}  // namespace vexlor::effects
