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
        // The pixel's offset from the centre.
        const auto row = RowOfPixel(i, width);
        const auto dx = i - row * width - width / 2, dy = row - height / 2;
        // The angle of the pixel about the centre less angle2, reduced into (0, 2pi] (the centre's
        // is not used). StepAngleUp takes an angle in (-16, 0] up by one addition of 2pi, which a
        // row of lanes whose angles all lie above -16 makes together.
        auto angleOf = [angle2](int dx, int dy) VEXLOR_INLINE_LAMBDA {
            return maths::Atan2(static_cast<float>(dy), static_cast<float>(dx)) - angle2;
        };
        auto a = Lanewise(angleOf, dx, dy);
        auto stepUp = [](float angle) VEXLOR_INLINE_LAMBDA { return angle <= 0.0f ? StepAngleUp(angle) : angle; };
        auto stepUpNear = [](float angle) VEXLOR_INLINE_LAMBDA {
            return angle <= 0.0f ? angle + kKaleidoscopeTwoPi : angle;
        };
        while (Any(a <= 0.0f)) a = All(a > -16.0f) ? Lanewise(stepUpNear, a) : Lanewise(stepUp, a);
        // The angle folded into the first wedge, and whether it is mirrored.
        const float wedge = kKaleidoscopePi / static_cast<float>(segmentNum < 1 ? 1 : segmentNum);
        auto fold = [wedge](float angle) VEXLOR_INLINE_LAMBDA {
            const float q = ceilf(angle / wedge) - 1.0f;
            const bool mirrored = TruncateToInt(q) % 2 == 1;
            return mirrored ? wedge * (q + 1.0f) - angle : angle - wedge * q;
        };
        const auto folded = Lanewise(fold, a);
        // The position at a folded angle; the centre shows the source point. With `small` the
        // folded angles of the row of lanes all lie where SinCos takes the short reduction alone.
        auto position = [&](auto small, int dx, int dy, float folded) VEXLOR_INLINE_LAMBDA {
            float x = static_cast<float>(xOffset), y = static_cast<float>(yOffset);
            if (dx != 0 || dy != 0) {
                const int squaredDistance = WrappingSum(WrappingProduct(dx, dx), WrappingProduct(dy, dy));
                const float r = sqrtf(static_cast<float>(squaredDistance));
                const maths::SinAndCos direction =
                    decltype(small)::value ? maths::SinCosOfSmallAngle(folded) : maths::SinCos(folded);
                x += r * direction.cos;
                y += r * direction.sin;
            }
            return int2{TruncateToInt(x * 65536.0f), TruncateToInt(y * 65536.0f)};
        };
        auto isSmall = [](float angle) VEXLOR_INLINE_LAMBDA { return fabsf(angle) < maths::kSmallAngle; };
        const auto at =
            All(Lanewise(isSmall, folded))
                ? Lanewise([&](int dx, int dy, float angle)
                               VEXLOR_INLINE_LAMBDA { return position(std::true_type{}, dx, dy, angle); },
                           dx, dy, folded)
                : Lanewise([&](int dx, int dy, float angle)
                               VEXLOR_INLINE_LAMBDA { return position(std::false_type{}, dx, dy, angle); },
                           dx, dy, folded);
        // Most positions already lie inside the frame.
        auto wrap = [](const auto& position, int side16) VEXLOR_INLINE_LAMBDA {
            auto wrapOne = [side16](int p) VEXLOR_INLINE_LAMBDA { return Wrap(p, side16); };
            return Any(position < 0 || position >= side16) ? Lanewise(wrapOne, position) : position;
        };
        const auto sx = wrap(Lanewise([](int2 s) VEXLOR_INLINE_LAMBDA { return s.x; }, at), WrappingProduct(width, 65536));
        const auto sy = wrap(Lanewise([](int2 s) VEXLOR_INLINE_LAMBDA { return s.y; }, at), WrappingProduct(height, 65536));
        place.Store(dst, i, BilinearSample(source, width, height, sx, sy), true);
        if constexpr (kKeepPositions) {
            const uint32_t pixels = Bound(source);
            const auto keep = As<uint32_t>(i) < pixels;
            place.Store(positions, i, sx, keep);
            place.Store(positions + pixels, i, sy, keep);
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
