// Glow: the frame is box-blurred twice with an exact separable box average, then brightened by a
// linear dodge of the caller's strength. The blur works on the bytes of either frame format; the
// dodge has a kernel for RGB frames and one for YUV frames, which dodges in RGB and adds the
// change back in YUV.
//
// The horizontal pass keeps, beside each quotient, the remainders of its division and the window
// size, so that the vertical pass can divide the exact sum over the whole rectangle once.
#include "effects/Effects.h"
#include "kernels/BoxBlur.h"
#include "kernels/FixedPointYCbCr.h"
#include "language/Kernel.h"

namespace vexlor::effects {
namespace {

// The window size is kept in one byte of the remainder plane: at most 255 pixels.
constexpr int kMaxRadius = 127;

// The three channels' sums of a place: one thread's on the GPU, a row of lanes' on the CPU
// (language/Lanes.h).
template <class Place>
struct ChannelSums {
    using Sum = typename Place::template Value<uint32_t>;
    Sum c0, c1, c2;
    __device__ __forceinline__ void operator+=(const ChannelSums& o) { c0 += o.c0, c1 += o.c1, c2 += o.c2; }
    __device__ __forceinline__ void operator-=(const ChannelSums& o) { c0 -= o.c0, c1 -= o.c1, c2 -= o.c2; }
};

VEXLOR_SHARED_CODE int GlowRadius(int width, int height, int blurRadius) {
    return BoxBlurRadius(width, height, blurRadius < kMaxRadius ? blurRadius : kMaxRadius);
}

// The positions [begin, end) of the thread's segment of a line of `length` under a segment launch
// (kernels/BoxBlur.h); empty past the last segment.
struct Segment {
    int begin, end;
};

template <class Place>
__device__ __forceinline__ Segment SegmentOf(const Place& place, int length, const LineSegments& segments) {
    const int index = SegmentIndex(place);
    if (index >= segments.count) return {0, 0};
    const int begin = index * segments.length;
    return {begin, length - begin < segments.length ? length : begin + segments.length};
}

// Segment launch: a thread blurs its segment of row t of `source` into its quotients and the
// remainder plane, which holds the remainders in bytes 0..2 and the window size in byte 3.
// Lane-generic.
struct GlowBlurRows {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> source, int width, int height,
                                               uint32_t* quotients, uint32_t* remainders, int blurRadius,
                                               LineSegments segments) const {
        const auto row = place.LineIndex();
        const auto active = row < height;
        if (!Any(active)) return;
        const auto start = row * width;
        const int radius = GlowRadius(width, height, blurRadius);
        const auto window = static_cast<uint32_t>(2 * radius + 1);
        const ExactReciprocal reciprocal = ExactReciprocalOf(window);
        ChannelSums<Place> sum{0u, 0u, 0u};
        RowReader<uchar4, Place> ahead(source, start), behind(source, start);
        RowWriter<uint32_t, Place> writeQuotients(place, quotients, start, active),
            writeRemainders(place, remainders, start, active);
        auto read = [](auto& reader, int x) VEXLOR_INLINE_LAMBDA {
            const auto pixel = reader(x);
            return ChannelSums<Place>{pixel.x, pixel.y, pixel.z};
        };
        auto store = [&](int x, uint32_t n, const auto& q0, const auto& q1, const auto& q2) VEXLOR_INLINE_LAMBDA {
            writeQuotients(x, Pack(q0, q1, q2));
            writeRemainders(x, Pack(sum.c0 - n * q0, sum.c1 - n * q1, sum.c2 - n * q2, n));
        };
        const Segment segment = SegmentOf(place, width, segments);
        SlideSegment(
            width, radius, segment.begin, segment.end, [&](int p) VEXLOR_INLINE_LAMBDA { sum += read(ahead, p); },
            [&](int p) VEXLOR_INLINE_LAMBDA { sum -= read(behind, p); },
            [&](int x, uint32_t n) VEXLOR_INLINE_LAMBDA {
                store(x, n, GuardedDivide(sum.c0, n), GuardedDivide(sum.c1, n), GuardedDivide(sum.c2, n));
            },
            [&](int x) VEXLOR_INLINE_LAMBDA {
                store(x, window, DivideExactly(sum.c0, reciprocal), DivideExactly(sum.c1, reciprocal),
                      DivideExactly(sum.c2, reciprocal));
            });
        writeQuotients.Flush();
        writeRemainders.Flush();
    }
};

// Segment launch: a thread sums the exact horizontal sums down its segment of column t and
// divides once by the rectangle's size. Lane-generic: the lanes walk neighbouring columns down
// together.
struct GlowBlurColumns {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> quotients,
                                               Texture<uchar4> remainders, int width, int height, uint32_t* dst,
                                               int blurRadius, LineSegments segments) const {
        const auto column = place.LineIndex();
        const auto active = column < width;
        if (!Any(active)) return;
        const int radius = GlowRadius(width, height, blurRadius);
        const auto rowWindow = As<uint32_t>(tex1Dfetch(remainders, column).w);  // the same on every row
        // The rectangle of a whole column window, and its reciprocal, in each lane.
        const auto area = rowWindow * static_cast<uint32_t>(2 * radius + 1);
        const auto multiplier = Lanewise([](uint32_t n) { return ExactReciprocalOf(n).multiplier; }, area);
        const auto shift = Lanewise([](uint32_t n) { return ExactReciprocalOf(n).shift; }, area);
        ChannelSums<Place> sum{0u, 0u, 0u};
        auto read = [&](int y) VEXLOR_INLINE_LAMBDA {
            const auto quotient = tex1Dfetch(quotients, y * width + column);
            const auto rest = tex1Dfetch(remainders, y * width + column);
            const auto n = As<uint32_t>(rest.w);
            return ChannelSums<Place>{rest.x + n * quotient.x, rest.y + n * quotient.y, rest.z + n * quotient.z};
        };
        auto divide = [&](const auto& total) VEXLOR_INLINE_LAMBDA {
            return Lanewise([](uint32_t v, uint32_t m, uint32_t s) { return DivideExactly(v, m, s); }, total,
                            multiplier, shift);
        };
        const Segment segment = SegmentOf(place, height, segments);
        SlideSegment(
            height, radius, segment.begin, segment.end, [&](int p) VEXLOR_INLINE_LAMBDA { sum += read(p); },
            [&](int p) VEXLOR_INLINE_LAMBDA { sum -= read(p); },
            [&](int y, uint32_t m) VEXLOR_INLINE_LAMBDA {
                const auto edgeArea = m * rowWindow;
                place.Store(dst, y * width + column,
                            Pack(GuardedDivide(sum.c0, edgeArea), GuardedDivide(sum.c1, edgeArea),
                                 GuardedDivide(sum.c2, edgeArea)),
                            active);
            },
            [&](int y) VEXLOR_INLINE_LAMBDA {
                place.Store(dst, y * width + column, Pack(divide(sum.c0), divide(sum.c1), divide(sum.c2)), active);
            });
    }
};

// x + x * strength in 16.16 fixed point, capped at 255 (no lower bound). The product wraps around
// in 32 bits at strengths far above 1.
__device__ __forceinline__ int Dodge(int x, int blendDegree) {
    const int boosted = x + (WrappingProduct(x, blendDegree) >> 16);
    return boosted < 255 ? boosted : 255;
}

// Pixel launch; padding threads write the padding of dst. The low 8 bits are stored.
__global__ void LinearDodgeRgb(Texture<uchar4> frame, uint32_t* dst, int blendDegree) {
    const uint32_t i = PixelIndex();
    const uchar4 pixel = tex1Dfetch(frame, static_cast<int>(i));
    dst[i] = Pack(Dodge(pixel.x, blendDegree), Dodge(pixel.y, blendDegree), Dodge(pixel.z, blendDegree));
}

// Pixel launch. Dodges in unclamped 12-bit RGB and adds the change back in YUV, so a grey pixel
// (equal changes) keeps its chroma; a component above 255 is pulled down to 255 at any strength.
__global__ void LinearDodgeYuv(Texture<uchar4> frame, uint32_t* dst, int blendDegree) {
    const uint32_t i = PixelIndex();
    const uchar4 pixel = tex1Dfetch(frame, static_cast<int>(i));
    const int v = pixel.x, u = pixel.y, y = pixel.z;
    const FixedPointRgb rgb = ToFixedPointRgb(y, u, v);
    const YCbCr change = YCbCrChange(Dodge(rgb.blue, blendDegree) - rgb.blue, Dodge(rgb.green, blendDegree) - rgb.green,
                                     Dodge(rgb.red, blendDegree) - rgb.red);
    dst[i] = Pack(ClampToByte(v + change.cr), ClampToByte(u + change.cb), ClampToByte(y + change.y));
}

}  // namespace

bool Glow(EffectCall& call, const GlowParams& p) {
    if (p.blurRadius < 0) return false;
    device::DeviceBuffer remainders;
    if (!remainders.Allocate(frame::PaddedPixelCount(call.pixels()) * 4)) return false;

    // The vertical pass writes back into the input frame: a caller's device frame ends up blurred.
    // The dodge then writes the result over the quotients, in a buffer of the call.
    const int width = call.width(), height = call.height();
    const FrameBuffer frame = call.Input(), quotients = call.Spare(), result = quotients;
    const int radius = GlowRadius(width, height, p.blurRadius);
    const LineSegments rows = SegmentsOf(width, height, radius), columns = SegmentsOf(height, width, radius);
    for (int pass = 0; pass < 2; ++pass) {
        LaunchLinePass<GlowBlurRows>(height, rows, call.Pixels(frame), width, height, quotients,
                                     remainders.as<uint32_t>(), p.blurRadius);
        LaunchLinePass<GlowBlurColumns>(width, columns, call.Pixels(quotients), call.Pixels(remainders.as<uint32_t>()),
                                        width, height, frame, p.blurRadius);
    }
    const int32_t blendDegree = TruncateToInt(p.fBlendDegree * 65536.0f);
    if (call.rgb()) {
        device::Launch<LinearDodgeRgb>(call.PixelLaunch(), call.Pixels(frame), result, blendDegree);
    } else {
        device::Launch<LinearDodgeYuv>(call.PixelLaunch(), call.Pixels(frame), result, blendDegree);
    }
    return call.Finish(result);
}

}  // namespace vexlor::effects
