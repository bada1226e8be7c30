// Moonlight: each pixel is lightened toward the mean of a diagonal streak of pixels above and to
// its left, and its red scaled to 72 % of the other two, which tints the frame blue. The moonlight
// layer is mixed into the frame through a feathered box or ellipse. The effect works in RGB.
#include <algorithm>

#include "effects/Effects.h"
#include "kernels/RegionBlend.h"
#include "kernels/Runs.h"
#include "language/Kernel.h"

namespace vexlor::effects {
namespace {

// Pixel launch: the moonlight layer; the threads past the last pixel write nothing. nReciprocal is
// 65536 / nDegree. The sums wrap around in 32 bits past 8.4 million samples, where it is 0.
// Lane-generic (language/Lanes.h): the streak runs once for a row of lanes.
struct MoonLightLayer {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> frame, int width, int height,
                                               uint32_t* dst, int nDegree, int nReciprocal) const {
        const auto i = As<int>(place.PixelIndex());
        const auto col = GuardedRemainder(i, width), row = GuardedDivide(i, width);
        const auto inside = 0 <= col && col < width && 0 <= row && row < height;
        if (!Any(inside)) return;
        // The streak walks up and to the left, and stops at row 0 and at column 0 separately.
        typename Place::template Value<uint32_t> sum0 = 0u, sum1 = 0u, sum2 = 0u;
        auto at = i;
        int t = 0;
        // While the streak of pixels in one row stays inside the frame, it steps a row up and a
        // column left at every lane, and its samples are a run of pixels.
        if (IsRun(i) && FirstLane(col) <= width - kRunLength<typename Place::Int>) {
            const int first = FirstLane(i), inside = std::min(nDegree, std::min(FirstLane(col), FirstLane(row)));
            for (; t < inside; ++t) {
                const auto sample = ReadRun(frame, first - (t + 1) * (width + 1), i);
                sum0 += sample.x, sum1 += sample.y, sum2 += sample.z;
            }
            at = at - t * (width + 1);
        }
        for (; t < nDegree; ++t) {
            at = at - Select(row - t > 0, width, 0) - Select(col - t > 0, 1, 0);
            const auto sample = tex1Dfetch(frame, at);
            sum0 += sample.x, sum1 += sample.y, sum2 += sample.z;
        }
        // Lightening only: a streak darker than the pixel leaves it as it is.
        auto lighten = [nReciprocal](const auto& own, const auto& sum) VEXLOR_INLINE_LAMBDA {
            const auto mean = As<int>((static_cast<uint32_t>(nReciprocal) * sum) >> 16);
            return own + 3 * Select(mean > own, mean, own);
        };
        const auto own = tex1Dfetch(frame, i);
        const auto red = Lanewise([](float value) VEXLOR_INLINE_LAMBDA { return TruncateToUint(value); },
                                  As<float>(lighten(own.z, sum2)) * 0.18f);
        place.Store(dst, i, Pack(lighten(own.x, sum0) >> 2, lighten(own.y, sum1) >> 2, red), inside);
    }
};

}  // namespace

bool MoonLight(EffectCall& call, const MoonLightParams& p) {
    const FrameBuffer result = call.NewFrame();
    if (result.empty()) return false;
    const int width = call.width(), height = call.height();
    const FrameBuffer frame = call.Input(), layer = call.Spare();
    // Unused when nDegree <= 0: the streak is empty.
    const int32_t nReciprocal = GuardedDivide(65536, p.nDegree);
    device::LaunchLanesInPieces<MoonLightLayer>(call.PixelLaunch(), p.nDegree, call.Pixels(frame), width, height,
                                                layer, p.nDegree, nReciprocal);
    // With no region shape the moonlight layer is the result, unblended.
    const Region& r = p.region;
    if (!LaunchRegionBlend(call.PixelLaunch(), call.Pixels(frame), call.Pixels(layer), width, result,
                           r.nLeftBound, r.nRightBound, r.nTopBound, r.nBottomBound, r.nRegionShape, r.fGradient,
                           r.bInverse)) {
        device::Memcpy(result, layer, call.pixels() * 4, device::kDeviceToDevice);
    }
    return call.Finish(result);
}

}  // namespace vexlor::effects
