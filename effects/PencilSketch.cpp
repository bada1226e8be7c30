// Pencil sketch: the lightness of each pixel is inverted, box-blurred and colour-dodged against
// itself, darkened, crossed with an edge layer and raised by the caller's diagonal stroke table,
// then recombined with the source hue and saturation, in colour or as gray. RGB frames only; the
// result always goes to the host.
#include <algorithm>

#include "effects/Effects.h"
#include "kernels/BoxBlur.h"
#include "kernels/Hsl.h"

namespace vexlor::effects {
namespace {

// Gain of the contrast step in 4.12 fixed point (1.2998046875).
constexpr int kContrast = 5324;

// The per-pixel kernels run under a pixel launch and write nothing past the last pixel.
// Lane-generic (language/Lanes.h): a row of lanes reads and writes its run of pixels in one load
// and one store per plane.

// The hue, saturation and lightness planes, and the inverted lightness.
struct SplitHsl {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> frame, uint32_t pixels,
                                               uint8_t* hue, uint8_t* saturation, uint8_t* lightness,
                                               uint8_t* inverse) const {
        const auto i = place.PixelIndex();
        const auto active = i < pixels;
        const auto pixel = tex1Dfetch(frame, As<int>(i));
        // The three bytes in one word, so that the lanes share one conversion.
        auto split = [](int blue, int green, int red) VEXLOR_INLINE_LAMBDA {
            const Hsl hsl = RgbToHsl(blue, green, red);
            return Pack(hsl.hue >> 8, hsl.saturation >> 8, hsl.lightness >> 8);
        };
        const auto bytes = Lanewise(split, pixel.x, pixel.y, pixel.z);
        const auto l = bytes >> 16 & 0xFFu;
        place.Store(hue, i, bytes, active);
        place.Store(saturation, i, bytes >> 8, active);
        place.Store(lightness, i, l, active);
        place.Store(inverse, i, 255u - l, active);
    }
};

// Colour dodge of the lightness by its blurred inverse, darkening, and a pencil blend of the
// darkest pixels.
struct DodgeAndDarken {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<unsigned char> lightness,
                                               Texture<unsigned char> blurredInverse, uint32_t pixels,
                                               uint8_t* dst) const {
        const auto i = place.PixelIndex();
        auto dodge = [](int c, int v) VEXLOR_INLINE_LAMBDA {
            int t = c == 255 ? 255 : std::min(255, GuardedDivide(v << 8, 255 - c));
            t = std::max(0, t - 55);
            if (v <= 32) t = v * (t - v + 32) / 32;
            return t;
        };
        const auto t = Lanewise(dodge, As<int>(tex1Dfetch(blurredInverse, As<int>(i))),
                                As<int>(tex1Dfetch(lightness, As<int>(i))));
        place.Store(dst, i, t, i < pixels);
    }
};

// Prewitt edges darken the sketch layer, whose contrast is then raised about the middle gray; the
// stroke values of the pixel's anti-diagonal and diagonal are added, each saturating at 255; and
// the tone takes the place of the source lightness, in colour or as gray.
struct StrokedSketch {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<unsigned char> sketch,
                                               Texture<unsigned char> strokes, Texture<unsigned char> hue,
                                               Texture<unsigned char> saturation, Texture<unsigned char> lightness,
                                               int width, int height, uint32_t pixels, uint32_t* dst,
                                               int nEdgeDegree, int nEdgeIntensity, bool color) const {
        const auto p = place.PixelOfFrame(width);
        const int w = width;
        auto at = [&](int offset) VEXLOR_INLINE_LAMBDA { return As<int>(tex1Dfetch(sketch, p.i + offset)); };
        const auto gy = at(w - 1) + at(w) + at(w + 1) - at(-w - 1) - at(-w) - at(-w + 1);
        const auto gx = at(-w + 1) + at(1) + at(w + 1) - at(-w - 1) - at(-1) - at(w - 1);
        // The threshold wraps around in 32 bits for any degree the caller passes.
        const auto interior = p.x != 0 && p.y != 0 && p.x < w - 1 && p.y < height - 1;
        const auto edged = interior && gx * gx + gy * gy > WrappingProduct(nEdgeDegree, 100);
        const auto edge = Select(edged, nEdgeIntensity & 255, 0);
        auto contrast = [](int s, int e) VEXLOR_INLINE_LAMBDA {
            const int t = std::max(0, s - e);
            return ClampToByte(((kContrast * (t - 128) + 2048) >> 12) + 128);
        };
        const auto toned = Lanewise(contrast, at(0), edge);
        const auto antiDiagonal = As<int>(tex1Dfetch(strokes, p.y + p.x));
        const auto diagonal = As<int>(tex1Dfetch(strokes, p.x - p.y + width + 2 * height - 2));
        auto stroke = [](int t, int a, int d) VEXLOR_INLINE_LAMBDA {
            return std::min(255, std::min(255, t + a) + d);
        };
        const auto tone = Lanewise(stroke, toned, antiDiagonal, diagonal);
        auto recombine = [color](int h, int s, int t, int v) VEXLOR_INLINE_LAMBDA {
            const uchar4 rgb = HslToRgb(h, s, t);
            int blue = rgb.x, green = rgb.y, red = rgb.z;
            if (v <= 32) {
                auto blend = [v](int c) { return (c * v + (32 - v) * v) / 32; };
                blue = blend(blue), green = blend(green), red = blend(red);
            }
            if (!color) blue = green = red = Luma(blue, green, red) & 0xFF;
            return Pack(blue, green, red);
        };
        auto plane = [&p](const Texture<unsigned char>& texture) VEXLOR_INLINE_LAMBDA {
            return As<int>(tex1Dfetch(texture, p.i));
        };
        place.Store(dst, p.i, Lanewise(recombine, plane(hue), plane(saturation), tone, plane(lightness)),
                    As<uint32_t>(p.i) < pixels);
    }
};

}  // namespace

bool PencilSketch(EffectCall& call, const PencilSketchParams& p) {
    if (p.pbyRandomTable == nullptr) return false;
    const int width = call.width(), height = call.height();
    const auto pixels = static_cast<uint32_t>(call.pixels());
    // The call frame has rejected a stroke table past 32-bit sizes.
    const auto strokeBytes = static_cast<std::size_t>(StrokeTableBytes(width, height));
    // Planes hold a byte per pixel, P of them.
    const std::size_t planeBytes = frame::PaddedPixelCount(call.pixels());
    enum Plane { kHue, kSaturation, kLightness, kInverse, kInverseTemp, kDodged, kStrokes, kPlanes };
    device::DeviceBuffer buffers[kPlanes];
    for (int plane = kHue; plane < kPlanes; ++plane) {
        if (!buffers[plane].Allocate(plane == kStrokes ? strokeBytes : planeBytes)) return false;
    }
    auto plane = [&buffers](Plane which) { return buffers[which].as<uint8_t>(); };
    auto view = [&](Plane which) { return call.Plane(plane(which)); };
    device::Memcpy(plane(kStrokes), p.pbyRandomTable, strokeBytes, device::kHostToDevice);
    const LaunchShape launch = call.PixelLaunch();
    // The caller's device frame is only read; the sketch is made in a buffer of the call.
    const FrameBuffer sketch = call.Spare();

    device::LaunchLanes<SplitHsl>(launch, call.Pixels(call.Input()), pixels, plane(kHue), plane(kSaturation),
                                  plane(kLightness), plane(kInverse));
    BoxBlur(view(kInverse), width, height, plane(kInverseTemp), plane(kInverse), p.blurRadius);
    device::LaunchLanes<DodgeAndDarken>(launch, view(kLightness), view(kInverse), pixels, plane(kDodged));
    device::LaunchLanes<StrokedSketch>(launch, view(kDodged), View<unsigned char>(plane(kStrokes), strokeBytes),
                                       view(kHue), view(kSaturation), view(kLightness), width, height, pixels, sketch,
                                       p.nEdgeDegree, p.nEdgeIntensity, p.bColor != 0);
    call.CopyToHost(call.arguments().pDst, sketch, std::size_t{pixels} * 4);
    return true;
}

}  // namespace vexlor::effects
