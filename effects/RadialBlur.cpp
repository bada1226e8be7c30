// Radial blur: every pixel becomes the mean of `degree` samples, sample k taken at the pixel's
// position scaled by the 16.16 factors of the caller's tables. Where the samples lie (the zoom
// centre, the strength) is the caller's business; the bytes are treated as three independent
// channels, so RGB and YUV frames are blurred alike.
#include "effects/Effects.h"
#include "language/Kernel.h"

namespace vexlor::effects {
namespace {

// Pixel launch, one thread per pixel; launched only with degree >= 1 and reciprocal 65536 / degree.
// The table products, the positions and the sample index wrap around in 32 bits for tables far
// out of range, and the sums past 8.4 million samples, where the reciprocal is 0. Lane-generic
// (language/Lanes.h): the samples run once for a row of lanes.
struct RadialBlurKernel {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> source, Texture<int> scaleX,
                                               Texture<int> scaleY, Texture<int> offsetY, int width, uint32_t* dst,
                                               int degree, int reciprocal) const {
        const auto i = place.PixelIndex();
        const auto row = GuardedDivide(As<int>(i), width);
        const auto col = GuardedRemainder(As<int>(i), width);
        typename Place::template Value<uint32_t> sum0 = 0u, sum1 = 0u, sum2 = 0u;
        for (int k = 0; k < degree; ++k) {
            // The column is offset by the sample number, the row by the table. Samples are not
            // clamped to the row: one past either end lands in the neighbouring row.
            const auto sx = WrappingProduct(tex1Dfetch(scaleX, k), WrappingSum(col, k)) >> 16;
            const auto sy = WrappingProduct(tex1Dfetch(scaleY, k), WrappingSum(row, tex1Dfetch(offsetY, k))) >> 16;
            const auto sample = tex1Dfetch(source, WrappingSum(sx, WrappingProduct(width, sy)));
            sum0 += sample.x, sum1 += sample.y, sum2 += sample.z;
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
    // The call frame has rejected a negative length and tables whose bytes pass 32-bit sizes.
    const auto tableBytes = static_cast<std::size_t>(TableBytes(p));
    device::DeviceBuffer scaleX, scaleY, offsetY;
    if (!scaleX.Upload(p.pScaleTableX, tableBytes) || !scaleY.Upload(p.pScaleTableY, tableBytes) ||
        !offsetY.Upload(p.pOffsetTableY, tableBytes))
        return false;

    // The caller's device frame is only read; the result is a buffer of the call.
    const FrameBuffer frame = call.Input(), result = call.Spare();
    if (p.degree < 1) {
        device::Memcpy(result, frame, call.pixels() * 4, device::kDeviceToDevice);
        return call.Finish(result);
    }
    const auto table = [&](const device::DeviceBuffer& buffer) { return View<int>(buffer.data(), p.nTableLength); };
    device::LaunchLanesInPieces<RadialBlurKernel>(call.PixelLaunch(), p.degree, call.Pixels(frame), table(scaleX),
                                                  table(scaleY), table(offsetY), call.width(), result, p.degree,
                                                  65536 / p.degree);
    return call.Finish(result);
}

}  // namespace vexlor::effects
