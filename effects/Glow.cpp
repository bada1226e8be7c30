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

// Running sums of bytes 0, 1 and 2 of packed words at a place (one thread's on the GPU, a row of
// lanes' on the CPU; language/Lanes.h), in two words instead of three: bytes 0 and 2 side by side in
// the halves of `outer`, and the whole words, whose difference from `outer` holds byte 1's sum in
// bits 8..23. Each is the sum that three separate words would hold while no half carries: while a
// window holds at most 257 words (at most 2 * 127 + 2 while one enters before one leaves).
template <class Place>
struct WindowSums {
    using Sum = typename Place::template Value<uint32_t>;
    Sum whole = 0u, outer = 0u;
    template <class Word>
    __device__ __forceinline__ void Add(const Word& word) {
        whole += word, outer += word & 0x00FF00FFu;
    }
    template <class Word>
    __device__ __forceinline__ void Subtract(const Word& word) {
        whole -= word, outer -= word & 0x00FF00FFu;
    }
    __device__ __forceinline__ Sum Byte0() const { return outer & 0xFFFFu; }
    __device__ __forceinline__ Sum Byte1() const { return (whole - outer) >> 8 & 0xFFFFu; }
    __device__ __forceinline__ Sum Byte2() const { return outer >> 16; }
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
    __device__ __forceinline__ void operator()(const Place& place, Texture<uint32_t> source, int width, int height,
                                               uint32_t* quotients, uint32_t* remainders, int blurRadius,
                                               LineSegments segments) const {
        const auto row = place.LineIndex();
        const auto active = row < height;
        if (!Any(active)) return;
        const auto start = row * width;
        const int radius = GlowRadius(width, height, blurRadius);
        const auto window = static_cast<uint32_t>(2 * radius + 1);
        const MeanReciprocal reciprocal = MeanReciprocalOf(window);
        WindowSums<Place> sum;
        RowReader<uint32_t, Place> ahead(source, start);
        auto behind = ahead.Trailing();
        RowWriter<uint32_t, Place> writeQuotients(place, quotients, start, active),
            writeRemainders(place, remainders, start, active);
        // The window's sums divided by its size n: the quotients, and what the quotients leave.
        auto store = [&](int x, uint32_t n, auto divide) VEXLOR_INLINE_LAMBDA {
            const auto s0 = sum.Byte0(), s1 = sum.Byte1(), s2 = sum.Byte2();
            const auto q0 = divide(s0), q1 = divide(s1), q2 = divide(s2);
            writeQuotients(x, Pack(q0, q1, q2));
            writeRemainders(x, Pack(s0 - n * q0, s1 - n * q1, s2 - n * q2, n));
        };
        const Segment segment = SegmentOf(place, width, segments);
        SlideSegment(
            width, radius, segment.begin, segment.end, [&](int p) VEXLOR_INLINE_LAMBDA { sum.Add(ahead(p)); },
            [&](int p) VEXLOR_INLINE_LAMBDA { sum.Subtract(behind(p)); },
            [&](int x, uint32_t n) VEXLOR_INLINE_LAMBDA {
                const MeanReciprocal edge = MeanReciprocalOf(n);
                store(x, n, [&](const auto& s) VEXLOR_INLINE_LAMBDA { return DivideMean(s, edge); });
            },
            [&](int x) VEXLOR_INLINE_LAMBDA {
                store(x, window, [&](const auto& s) VEXLOR_INLINE_LAMBDA { return DivideMean(s, reciprocal); });
            });
        writeQuotients.Flush();
        writeRemainders.Flush();
    }
};

// Segment launch: a thread sums the exact horizontal sums down its segment of column t and
// divides once by the rectangle's size. Every row's horizontal window at column t has the same
// size n, so the rectangle's sum S is R + n Q, R the remainders' sum and Q the quotients'. With m
// rows, S / (n m) is (Q + R / n) / m: Q + R / n is S / n rounded down, and rounding down twice
// rounds once. R <= 255 (n - 1) and Q + R / n <= 255 m, so both are means of bytes and divide in
// 32 bits. Lane-generic: the lanes walk neighbouring columns down together.
struct GlowBlurColumns {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uint32_t> quotients,
                                               Texture<uint32_t> remainders, int width, int height, uint32_t* dst,
                                               int blurRadius, LineSegments segments) const {
        const auto column = place.LineIndex();
        const auto active = column < width;
        if (!Any(active)) return;
        const int radius = GlowRadius(width, height, blurRadius);
        const auto rowWindow = tex1Dfetch(remainders, column) >> 24;  // the same on every row
        const auto rowReciprocals = MeanReciprocalsOf(rowWindow);
        const MeanReciprocal window = MeanReciprocalOf(static_cast<uint32_t>(2 * radius + 1));
        WindowSums<Place> quotientSum, remainderSum;
        const ColumnReader<uint32_t, Place> quotientsAhead(quotients, column, width, true),
            remaindersAhead(remainders, column, width, true), quotientsBehind(quotients, column, width, false),
            remaindersBehind(remainders, column, width, false);
        const ColumnWriter<uint32_t, Place> write(place, dst, column, width, active);
        auto add = [&](int y) VEXLOR_INLINE_LAMBDA {
            quotientSum.Add(quotientsAhead(y));
            remainderSum.Add(remaindersAhead(y));
        };
        auto subtract = [&](int y) VEXLOR_INLINE_LAMBDA {
            quotientSum.Subtract(quotientsBehind(y));
            remainderSum.Subtract(remaindersBehind(y));
        };
        auto store = [&](int y, const MeanReciprocal& rows) VEXLOR_INLINE_LAMBDA {
            auto mean = [&](const auto& q, const auto& r) VEXLOR_INLINE_LAMBDA {
                return DivideMean(q + (r * rowReciprocals.multiplier >> rowReciprocals.shift), rows);
            };
            write(y, Pack(mean(quotientSum.Byte0(), remainderSum.Byte0()),
                          mean(quotientSum.Byte1(), remainderSum.Byte1()),
                          mean(quotientSum.Byte2(), remainderSum.Byte2())));
        };
        const Segment segment = SegmentOf(place, height, segments);
        SlideSegment(
            height, radius, segment.begin, segment.end, add, subtract,
            [&](int y, uint32_t m) VEXLOR_INLINE_LAMBDA { store(y, MeanReciprocalOf(m)); },
            [&](int y) VEXLOR_INLINE_LAMBDA { store(y, window); });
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
    // The blur sums packed pixels as words.
    auto words = [&call](const uint32_t* pixels) { return View<uint32_t>(pixels, call.pixels()); };
    for (int pass = 0; pass < 2; ++pass) {
        LaunchLinePass<GlowBlurRows>(height, rows, words(frame), width, height, quotients, remainders.as<uint32_t>(),
                                     p.blurRadius);
        LaunchLinePass<GlowBlurColumns>(width, columns, words(quotients), words(remainders.as<uint32_t>()), width,
                                        height, frame, p.blurRadius);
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
