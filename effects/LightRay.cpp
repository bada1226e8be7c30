// Light rays from a centre point: each pixel is screen-blended with the mean of `degree` samples
// taken on the line through the pixel and the centre, at the scale factors of the caller's two
// ray tables. The effect works in RGB; a YUV frame is converted on the way in and out.
#include "effects/Effects.h"
#include "language/Kernel.h"

namespace vexlor::effects {
namespace {

constexpr int kRayTableEntries = 64;

// Linear launch, one thread per pixel; launched only with degree >= 1. The ray table holds the
// scale factors of the column offset in entries 0..63 and those of the row offset in 64..127. The
// offsets from a centre far from the frame, their products with the table, the positions and the
// sample index wrap around in 32 bits. Lane-generic (language/Lanes.h): the samples run once for a
// row of lanes.
struct LightRayKernel {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> source, Texture<int> rays,
                                               int width, uint32_t* dst, int degree, int intX, int intY) const {
        const auto i = As<int>(place.PixelIndex());
        const auto row = GuardedDivide(i, width);
        const auto col = i - row * width;
        const auto dx = WrappingDifference(col, intX), dy = WrappingDifference(row, intY);
        typename Place::template Value<uint32_t> sum0 = 0u, sum1 = 0u, sum2 = 0u;
        for (int k = 0; k < degree; ++k) {
            // Samples are not clamped to the row: one past either side lands in the next row.
            const int columnScale = tex1Dfetch(rays, k), rowScale = tex1Dfetch(rays, WrappingSum(k, kRayTableEntries));
            const auto sx = WrappingSum(intX, WrappingProduct(dx, columnScale) >> 16);
            const auto sy = WrappingSum(intY, WrappingProduct(dy, rowScale) >> 16);
            const auto sample = tex1Dfetch(source, WrappingSum(sx, WrappingProduct(width, sy)));
            sum0 += sample.x, sum1 += sample.y, sum2 += sample.z;
        }
        const auto pixel = tex1Dfetch(source, i);
        const uint32_t reciprocal = static_cast<uint32_t>(GuardedDivide(65536, degree));
        auto screen = [reciprocal](const auto& own, const auto& sum) VEXLOR_INLINE_LAMBDA {
            const auto mean = ((reciprocal * sum) >> 16) & 0xFFu;
            return 255u - (((255u - As<uint32_t>(own)) * (255u - mean)) >> 8);
        };
        place.Store(dst, i, Pack(screen(pixel.x, sum0), screen(pixel.y, sum1), screen(pixel.z, sum2)), true);
    }
};

}  // namespace

bool LightRay(EffectCall& call, const LightRayParams& p) {
    if (p.pRayTableX == nullptr || p.pRayTableY == nullptr) return false;
    constexpr std::size_t kHalfBytes = kRayTableEntries * sizeof(int32_t);
    device::DeviceBuffer rays;
    if (!rays.Allocate(2 * kHalfBytes)) return false;
    device::Memcpy(rays.as<int32_t>(), p.pRayTableX, kHalfBytes, device::kHostToDevice);
    device::Memcpy(rays.as<int32_t>() + kRayTableEntries, p.pRayTableY, kHalfBytes, device::kHostToDevice);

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
    const Texture<uchar4> source = View<uchar4>(frame, launchPixels);
    const int32_t intX = TruncateToInt(double{p.fCenterX} * call.width());
    const int32_t intY = TruncateToInt(double{p.fCenterY} * call.height());
    device::LaunchLanesInPieces<LightRayKernel>(launch, p.degree, source, View<int>(rays.data(), 2 * kRayTableEntries),
                                                call.width(), result, p.degree, intX, intY);
    return call.Finish(result);
}

}  // namespace vexlor::effects
