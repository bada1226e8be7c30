// Kaleidoscope: about the centre of the output the plane is cut into 2 segmentNum wedges of equal
// angle. Every wedge shows the same wedge of the input, taken about a source point and read between
// pixels, and every second one shows it mirrored, so that neighbouring wedges meet seamlessly. The
// input is addressed with wrap-around, so the source wedge may reach past any edge. Bytes 0..2 are
// three channels of any meaning, so RGB and YUV frames take the same path.
#include "effects/Kaleidoscope.h"

#include <cmath>
#include <type_traits>

#include "effects/Effects.h"
#include "effects/Resampling.h"
#include "kernels/Bilinear.h"
#include "language/Kernel.h"

namespace vexlor::effects {
namespace {

// The kaleidoscope's positions apart from the fish-eye's two mappings' (0 and 1) in the cache.
constexpr int kKaleidoscopeKey = 2;

// The 16.16 position moved by whole frame sides into 0 .. side16 - 1; most already lie there. A
// side of 32768 pixels or more wraps around in 16.16, and so may the sum.
__device__ __forceinline__ int Wrap(int position, int side16) {
    if (position >= 0 && position < side16) return position;
    const int remainder = GuardedRemainder(position, side16);
    return remainder < 0 ? WrappingSum(remainder, side16) : remainder;
}

// Resampling launch, from pixel `first` on; every pixel is written. Positions that are not numbers
// (non-finite angles) convert to 0. A segmentNum below 1 makes one mirror pair, as 1 does. The
// square distance wraps around in 32 bits from 46341 pixels on. With kKeepPositions the frame's
// pixels store their positions, columns then rows. Lane-generic (language/Lanes.h): the angles of
// a row of lanes are reduced together, each lane adding 2pi until its own is above zero.
template <bool kKeepPositions>
struct KaleidoscopeResample {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> source, int width, int height,
                                               uint32_t* dst, float angle2, int segmentNum, int xOffset,
                                               int yOffset, int first, int32_t* positions) const {
        const auto i = WrappingSum(As<int>(place.PixelIndex()), first);
        auto offsetOf = [width, height](int pixel) VEXLOR_INLINE_LAMBDA {
            const int row = GuardedDivide(pixel, width), col = pixel - row * width;
            return int2{col - width / 2, row - height / 2};
        };
        // The angle of the pixel about the centre less angle2, reduced into (0, 2pi] (the centre's
        // is not used).
        auto a = Lanewise(
            [&](int pixel) VEXLOR_INLINE_LAMBDA {
                const int2 d = offsetOf(pixel);
                return maths::Atan2(static_cast<float>(d.y), static_cast<float>(d.x)) - angle2;
            },
            i);
        auto stepUp = [](float angle) VEXLOR_INLINE_LAMBDA { return angle <= 0.0f ? StepAngleUp(angle) : angle; };
        while (Any(a <= 0.0f)) a = Lanewise(stepUp, a);
        auto position = [&](int pixel, float angle) VEXLOR_INLINE_LAMBDA {
            const int2 d = offsetOf(pixel);
            const int dx = d.x, dy = d.y;
            // The centre shows the source point.
            float x = static_cast<float>(xOffset), y = static_cast<float>(yOffset);
            if (dx != 0 || dy != 0) {
                const float wedge = kKaleidoscopePi / static_cast<float>(segmentNum < 1 ? 1 : segmentNum);
                const float q = ceilf(angle / wedge) - 1.0f;
                const bool mirrored = TruncateToInt(q) % 2 == 1;
                const float folded = mirrored ? wedge * (q + 1.0f) - angle : angle - wedge * q;
                const int squaredDistance = WrappingSum(WrappingProduct(dx, dx), WrappingProduct(dy, dy));
                const float r = sqrtf(static_cast<float>(squaredDistance));
                const maths::SinAndCos direction = maths::SinCos(folded);
                x += r * direction.cos;
                y += r * direction.sin;
            }
            return int2{Wrap(TruncateToInt(x * 65536.0f), WrappingProduct(width, 65536)),
                        Wrap(TruncateToInt(y * 65536.0f), WrappingProduct(height, 65536))};
        };
        if constexpr (kKeepPositions) {
            const auto at = Lanewise(position, i, a);
            const auto sx = Lanewise([](int2 s) VEXLOR_INLINE_LAMBDA { return s.x; }, at);
            const auto sy = Lanewise([](int2 s) VEXLOR_INLINE_LAMBDA { return s.y; }, at);
            auto sample = [&](int x, int y) VEXLOR_INLINE_LAMBDA {
                return BilinearSample(source, width, height, x, y);
            };
            place.Store(dst, i, Lanewise(sample, sx, sy), true);
            const uint32_t pixels = Bound(source);
            const auto keep = As<uint32_t>(i) < pixels;
            place.Store(positions, i, sx, keep);
            place.Store(positions + pixels, i, sy, keep);
        } else {
            auto resample = [&](int pixel, float angle) VEXLOR_INLINE_LAMBDA {
                const int2 s = position(pixel, angle);
                return BilinearSample(source, width, height, s.x, s.y);
            };
            place.Store(dst, i, Lanewise(resample, i, a), true);
        }
    }
};

}  // namespace

// The result goes to a buffer of the call: the caller's device frame is only read. The positions
// depend on the frame's sides and the parameters alone; a call that repeats the last call's
// resamples through the positions it kept, and its own kernel writes only the padding.
bool Kaleidoscope(EffectCall& call, const KaleidoscopeParams& p) {
    const FrameBuffer result = call.Spare();
    const int width = call.width(), height = call.height();
    const Texture<uchar4> source = call.Pixels(call.Input());
    auto resample = [&](const LaunchShape& shape, int first, int32_t* room) {
        auto launch = [&](auto keep) {
            device::LaunchLanes<KaleidoscopeResample<decltype(keep)::value>>(
                shape, source, width, height, result, p.angle2, p.segmentNum, p.xOffset, p.yOffset, first, room);
        };
        room != nullptr ? launch(std::true_type{}) : launch(std::false_type{});
    };
    const PositionCache::Key key =
        PositionCache::KeyOf(kKaleidoscopeKey, width, height, p.angle2, p.segmentNum, p.xOffset, p.yOffset);
    if (!ResampleThroughKeptPositions(call, true, key, source, result, resample)) return false;
    return call.Finish(result);
}

}  // namespace vexlor::effects
