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

// The per-pixel kernels run under a pixel launch; those given the pixel count N write nothing
// past the last pixel, the others write the padding of their planes too.

__global__ void SplitHsl(Texture<uchar4> frame, uint32_t pixels, uint8_t* hue, uint8_t* saturation,
                         uint8_t* lightness) {
    const uint32_t i = PixelIndex();
    if (i >= pixels) return;
    const uchar4 pixel = tex1Dfetch(frame, i);
    const Hsl hsl = RgbToHsl(pixel.x, pixel.y, pixel.z);
    hue[i] = static_cast<uint8_t>(hsl.hue >> 8);
    saturation[i] = static_cast<uint8_t>(hsl.saturation >> 8);
    lightness[i] = static_cast<uint8_t>(hsl.lightness >> 8);
}

__global__ void InvertPlane(Texture<unsigned char> plane, uint32_t pixels, uint8_t* dst) {
    const uint32_t i = PixelIndex();
    if (i >= pixels) return;
    dst[i] = static_cast<uint8_t>(255 - tex1Dfetch(plane, i));
}

// Colour dodge of the lightness by its blurred inverse, darkening, and a pencil blend of the
// darkest pixels.
__global__ void DodgeAndDarken(Texture<unsigned char> lightness, Texture<unsigned char> blurredInverse,
                               uint32_t pixels, uint8_t* dst) {
    const uint32_t i = PixelIndex();
    if (i >= pixels) return;
    const int c = tex1Dfetch(blurredInverse, i);
    const int v = tex1Dfetch(lightness, i);
    int t = c == 255 ? 255 : std::min(255, GuardedDivide(v << 8, 255 - c));
    t = std::max(0, t - 55);
    if (v <= 32) t = v * (t - v + 32) / 32;
    dst[i] = static_cast<uint8_t>(t);
}

// Prewitt edges darken the sketch layer, whose contrast is then raised about the middle gray.
__global__ void SubtractEdgesRaiseContrast(Texture<unsigned char> sketch, int width, int height, uint8_t* dst,
                                           int nEdgeDegree, int nEdgeIntensity) {
    const FramePixel p = PixelOfFrame(width);
    const int w = width;
    auto at = [&](int k) { return int{tex1Dfetch(sketch, k)}; };
    int edge = 0;
    if (p.x != 0 && p.y != 0 && p.x < w - 1 && p.y < height - 1) {
        const int i = p.i;
        const int gy = at(i + w - 1) + at(i + w) + at(i + w + 1) - at(i - w - 1) - at(i - w) - at(i - w + 1);
        const int gx = at(i - w + 1) + at(i + 1) + at(i + w + 1) - at(i - w - 1) - at(i - 1) - at(i + w - 1);
        // The threshold wraps around in 32 bits for any degree the caller passes.
        const int threshold = WrappingProduct(nEdgeDegree, 100);
        if (gx * gx + gy * gy > threshold) edge = nEdgeIntensity & 255;
    }
    const int t = std::max(0, at(p.i) - edge);
    dst[p.i] = static_cast<uint8_t>(ClampToByte(((kContrast * (t - 128) + 2048) >> 12) + 128));
}

// Adds the stroke values of the pixel's anti-diagonal and diagonal, each saturating at 255.
__global__ void AddStrokes(Texture<unsigned char> sketch, Texture<unsigned char> strokes, int width, int height,
                           uint8_t* dst) {
    const FramePixel p = PixelOfFrame(width);
    const int antiDiagonal = tex1Dfetch(strokes, p.y + p.x);
    const int diagonal = tex1Dfetch(strokes, p.x - p.y + width + 2 * height - 2);
    const int t = std::min(255, int{tex1Dfetch(sketch, p.i)} + antiDiagonal);
    dst[p.i] = static_cast<uint8_t>(std::min(255, t + diagonal));
}

// The sketch tone takes the place of the source lightness.
__global__ void SketchFromHsl(Texture<unsigned char> hue, Texture<unsigned char> saturation,
                              Texture<unsigned char> tone, Texture<unsigned char> lightness, uint32_t pixels,
                              uint32_t* dst, bool color) {
    const uint32_t i = PixelIndex();
    if (i >= pixels) return;
    const uchar4 rgb = HslToRgb(tex1Dfetch(hue, i), tex1Dfetch(saturation, i), tex1Dfetch(tone, i));
    int blue = rgb.x, green = rgb.y, red = rgb.z;
    const int v = tex1Dfetch(lightness, i);
    if (v <= 32) {
        auto blend = [v](int c) { return (c * v + (32 - v) * v) / 32; };
        blue = blend(blue), green = blend(green), red = blend(red);
    }
    if (!color) blue = green = red = Luma(blue, green, red) & 0xFF;
    dst[i] = Pack(blue, green, red);
}

}  // namespace

bool PencilSketch(EffectCall& call, const PencilSketchParams& p) {
    if (p.pbyRandomTable == nullptr) return false;
    const int width = call.width(), height = call.height();
    const auto pixels = static_cast<uint32_t>(call.pixels());
    // The call frame has rejected a stroke table past 32-bit sizes.
    const auto strokeBytes = static_cast<std::size_t>(StrokeTableBytes(width, height));
    // Planes hold a byte per pixel, P of them.
    const std::size_t planeBytes = frame::PaddedPixelCount(call.pixels());
    enum Plane { kHue, kSaturation, kLightness, kInverse, kInverseTemp, kDodged, kEdged, kStrokes, kToned };
    device::DeviceBuffer buffers[9];
    for (int plane = kHue; plane <= kToned; ++plane) {
        if (!buffers[plane].Allocate(plane == kStrokes ? strokeBytes : planeBytes)) return false;
    }
    auto plane = [&buffers](Plane which) { return buffers[which].as<uint8_t>(); };
    auto view = [&](Plane which) { return call.Plane(plane(which)); };
    device::Memcpy(plane(kStrokes), p.pbyRandomTable, strokeBytes, device::kHostToDevice);
    const LaunchShape launch = call.PixelLaunch();
    // The caller's device frame is only read; the sketch is made in a buffer of the call.
    const FrameBuffer sketch = call.Spare();

    device::Launch<SplitHsl>(launch, call.Pixels(call.Input()), pixels, plane(kHue), plane(kSaturation),
                             plane(kLightness));
    device::Launch<InvertPlane>(launch, view(kLightness), pixels, plane(kInverse));
    BoxBlur(view(kInverse), width, height, plane(kInverseTemp), plane(kInverse), p.blurRadius);
    device::Launch<DodgeAndDarken>(launch, view(kLightness), view(kInverse), pixels, plane(kDodged));
    device::Launch<SubtractEdgesRaiseContrast>(launch, view(kDodged), width, height, plane(kEdged), p.nEdgeDegree,
                                               p.nEdgeIntensity);
    device::Launch<AddStrokes>(launch, view(kEdged), View<unsigned char>(plane(kStrokes), strokeBytes), width, height,
                               plane(kToned));
    device::Launch<SketchFromHsl>(launch, view(kHue), view(kSaturation), view(kToned), view(kLightness), pixels,
                                  sketch, p.bColor != 0);
    call.CopyToHost(call.arguments().pDst, sketch, std::size_t{pixels} * 4);
    return true;
}

}  // namespace vexlor::effects
