// Pencil sketch: the lightness of each pixel is inverted, box-blurred and colour-dodged against
// itself, darkened, crossed with an edge layer and raised by the caller's diagonal stroke table,
// then recombined with the source hue and saturation, in colour or as gray. RGB frames only; the
// result always goes to the host.
#include <algorithm>

#include "effects/Effects.h"
#include "frame/BoxBlur.h"
#include "frame/Device.h"
#include "frame/Hsl.h"
#include "frame/Pipeline.h"

namespace vexlor::effects {
namespace {

// Gain of the contrast step in 4.12 fixed point (1.2998046875).
constexpr int kContrast = 5324;

VEXLOR_TEXTURE(uchar4, texRef_Src);
VEXLOR_TEXTURE(unsigned char, texRef_Value);
VEXLOR_TEXTURE(unsigned char, texRef_ValueCopy);
VEXLOR_TEXTURE(unsigned char, texRef_ValueCopyTemp);
VEXLOR_TEXTURE(unsigned char, texRef_Intermediate);
VEXLOR_TEXTURE(unsigned char, texRef_RandomTable);
VEXLOR_TEXTURE(unsigned char, texRef_Edge);
VEXLOR_TEXTURE(unsigned char, texRef_Saturation);
VEXLOR_TEXTURE(unsigned char, texRef_Hue);
VEXLOR_TEXTURE(unsigned char, texRef_Temp);

// The pixel of a thread under a pixel launch, with its column and row.
struct SketchPixel {
    int i, x, y;
};

__device__ __forceinline__ SketchPixel ThisPixel(int width, int height) {
    const int i = static_cast<int>(FlatPixelIndex(width, height));
    const int y = GuardedDivide(i, width);
    return {i, i - y * width, y};
}

// The bounds are inclusive at both ends; the pipeline passes the frame's width and height as the
// right and bottom bounds, so the row just below the frame is processed too (into the padding).
__device__ __forceinline__ bool InBounds(const SketchPixel& p, int nLeftBound, int nRightBound, int nTopBound,
                                         int nBottomBound) {
    return nLeftBound <= p.x && p.x <= nRightBound && nTopBound <= p.y && p.y <= nBottomBound;
}

__global__ void d_global_PencilSketch_GetLayerHSL(int width, int height, unsigned char* Hue,
                                                  unsigned char* Saturation, unsigned char* Value, int nLeftBound,
                                                  int nRightBound, int nTopBound, int nBottomBound) {
    const SketchPixel p = ThisPixel(width, height);
    if (!InBounds(p, nLeftBound, nRightBound, nTopBound, nBottomBound)) return;
    const uchar4 pixel = tex1Dfetch(texRef_Src, p.i);
    const Hsl hsl = RgbToHsl(pixel.x, pixel.y, pixel.z);
    Hue[p.i] = static_cast<unsigned char>(hsl.hue >> 8);
    Saturation[p.i] = static_cast<unsigned char>(hsl.saturation >> 8);
    Value[p.i] = static_cast<unsigned char>(hsl.lightness >> 8);
}

__global__ void d_global_PencilSketch_Inverse(int width, int height, unsigned char* ValueCopy, int nLeftBound,
                                              int nRightBound, int nTopBound, int nBottomBound) {
    const SketchPixel p = ThisPixel(width, height);
    if (!InBounds(p, nLeftBound, nRightBound, nTopBound, nBottomBound)) return;
    ValueCopy[p.i] = static_cast<unsigned char>(255 - tex1Dfetch(texRef_Value, p.i));
}

VEXLOR_BOX_BLUR_KERNELS(d_global_PencilSketch_GrayBlur_Step1_1, d_global_PencilSketch_GrayBlur_Step2_1, unsigned char,
                        texRef_ValueCopy, texRef_ValueCopyTemp)

// Colour dodge of the lightness by its blurred inverse, darkening, and a pencil blend of the
// darkest pixels.
__global__ void d_global_PencilSketch_BlendLayerDodge_AdjustBrightness_BlendLayerPencilSketch(
    int width, int height, unsigned char* Intermediate, int nLeftBound, int nRightBound, int nTopBound,
    int nBottomBound) {
    const SketchPixel p = ThisPixel(width, height);
    if (!InBounds(p, nLeftBound, nRightBound, nTopBound, nBottomBound)) return;
    const int c = tex1Dfetch(texRef_ValueCopy, p.i);
    const int v = tex1Dfetch(texRef_Value, p.i);
    int t = c == 255 ? 255 : std::min(255, (v << 8) / (255 - c));
    t = std::max(0, t - 55);
    if (v <= 32) t = v * (t - v + 32) / 32;
    Intermediate[p.i] = static_cast<unsigned char>(t);
}

// Prewitt edges darken the sketch layer, whose contrast is then raised about the middle gray.
__global__ void d_global_PencilSketch_GetLayerEdge_SubstractLayer_AdjustContrast(int width, int height,
                                                                                 unsigned char* Edge,
                                                                                 int nEdgeDegree, int nEdgeIntensity,
                                                                                 int nContrast) {
    const SketchPixel p = ThisPixel(width, height);
    const int w = width;
    auto at = [&](int k) { return int{tex1Dfetch(texRef_Intermediate, k)}; };
    int edge = 0;
    if (p.x != 0 && p.y != 0 && p.x < w - 1 && p.y < height - 1) {
        const int i = p.i;
        const int gy = at(i + w - 1) + at(i + w) + at(i + w + 1) - at(i - w - 1) - at(i - w) - at(i - w + 1);
        const int gx = at(i - w + 1) + at(i + 1) + at(i + w + 1) - at(i - w - 1) - at(i - 1) - at(i + w - 1);
        // The threshold wraps in 32 bits, as on the device, for any degree the caller passes.
        const int threshold = static_cast<int>(static_cast<uint32_t>(nEdgeDegree) * 100u);
        if (gx * gx + gy * gy > threshold) edge = nEdgeIntensity & 255;
    }
    const int t = std::max(0, at(p.i) - edge);
    Edge[p.i] = static_cast<unsigned char>(ClampToByte(((nContrast * (t - 128) + 2048) >> 12) + 128));
}

// Adds the stroke values of the pixel's anti-diagonal and diagonal, each saturating at 255.
__global__ void d_global_PencilSketch_AddRandomTextureValue(int width, int height, unsigned char* Intermediate) {
    const SketchPixel p = ThisPixel(width, height);
    const int antiDiagonal = tex1Dfetch(texRef_RandomTable, p.y + p.x);
    const int diagonal = tex1Dfetch(texRef_RandomTable, p.x - p.y + width + 2 * height - 2);
    const int t = std::min(255, int{tex1Dfetch(texRef_Edge, p.i)} + antiDiagonal);
    Intermediate[p.i] = static_cast<unsigned char>(std::min(255, t + diagonal));
}

// The sketch tone takes the place of the source lightness.
__global__ void d_global_PencilSketch_LoadLayerHSL_BlendLayerPencilSketch(int width, int height, uint32_t* Dest,
                                                                          int nLeftBound, int nRightBound,
                                                                          int nTopBound, int nBottomBound,
                                                                          bool bColor) {
    const SketchPixel p = ThisPixel(width, height);
    if (!InBounds(p, nLeftBound, nRightBound, nTopBound, nBottomBound)) return;
    const uchar4 rgb = HslToRgb(tex1Dfetch(texRef_Hue, p.i), tex1Dfetch(texRef_Saturation, p.i),
                                tex1Dfetch(texRef_Temp, p.i));
    int blue = rgb.x, green = rgb.y, red = rgb.z;
    const int v = tex1Dfetch(texRef_Value, p.i);
    if (v <= 32) {
        auto blend = [v](int c) { return (c * v + (32 - v) * v) / 32; };
        blue = blend(blue), green = blend(green), red = blend(red);
    }
    if (!bColor) blue = green = red = Luma(blue, green, red) & 0xFF;
    Dest[p.i] = Pack(blue, green, red);
}

}  // namespace

bool PencilSketch(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                  int32_t blurRadius, int32_t nEdgeDegree, int32_t nEdgeIntensity, uint8_t bColor,
                  const uint8_t* pbyRandomTable, uint32_t* pDevSrc) {
    if (pbyRandomTable == nullptr) return false;
    const int64_t pixels = frame::PixelCount(nWidth, nHeight);
    // Planes hold a byte per pixel: P of them allocated, N of them bound.
    const std::size_t paddedPlaneBytes = frame::PaddedPixelCount(pixels);
    const std::size_t planeBytes = pixels, frameBytes = planeBytes * 4;
    // One entry per anti-diagonal, then one per diagonal.
    const std::size_t strokeBytes = std::max<int64_t>(0, 2 * (int64_t{nWidth} + nHeight) - 2);
    // An empty frame may have a side so long that its table passes 32-bit sizes.
    if (strokeBytes > INT32_MAX) return false;
    const LaunchShape launch = frame::PixelLaunch(pixels);
    device::ThreadSynchronize();
    const uint32_t* source = StageFrame(pSrc, pDevSrc, pixels, scratch.buffer1);

    enum Plane { kHue, kSaturation, kValue, kValueCopy, kValueCopyTemp, kIntermediate, kEdge, kStrokes, kTemp };
    device::DeviceBuffer buffers[9];
    for (int plane = kHue; plane <= kTemp; ++plane) {
        if (!buffers[plane].Allocate(plane == kStrokes ? strokeBytes : paddedPlaneBytes)) return false;
    }
    auto plane = [&buffers](Plane which) { return buffers[which].as<unsigned char>(); };
    device::Memcpy(plane(kStrokes), pbyRandomTable, strokeBytes, device::kHostToDevice);

    const device::TextureBinding bindSrc(texRef_Src, source, frameBytes);
    const device::TextureBinding bindStrokes(texRef_RandomTable, plane(kStrokes), strokeBytes);
    device::ThreadSynchronize();
    device::Launch<d_global_PencilSketch_GetLayerHSL>(launch, nWidth, nHeight, plane(kHue), plane(kSaturation),
                                                      plane(kValue), 0, nWidth, 0, nHeight);
    device::ThreadSynchronize();

    const device::TextureBinding bindValue(texRef_Value, plane(kValue), planeBytes);
    const device::TextureBinding bindHue(texRef_Hue, plane(kHue), planeBytes);
    const device::TextureBinding bindSaturation(texRef_Saturation, plane(kSaturation), planeBytes);
    device::Launch<d_global_PencilSketch_Inverse>(launch, nWidth, nHeight, plane(kValueCopy), 0, nWidth, 0, nHeight);
    device::ThreadSynchronize();

    const device::TextureBinding bindValueCopy(texRef_ValueCopy, plane(kValueCopy), planeBytes);
    const device::TextureBinding bindValueCopyTemp(texRef_ValueCopyTemp, plane(kValueCopyTemp), planeBytes);
    device::Launch<d_global_PencilSketch_GrayBlur_Step1_1>(frame::RowLaunch(nHeight), nWidth, nHeight,
                                                           plane(kValueCopyTemp), blurRadius);
    device::ThreadSynchronize();
    device::Launch<d_global_PencilSketch_GrayBlur_Step2_1>(frame::ColumnLaunch(nWidth), nWidth, nHeight,
                                                           plane(kValueCopy), blurRadius);
    device::ThreadSynchronize();
    device::Launch<d_global_PencilSketch_BlendLayerDodge_AdjustBrightness_BlendLayerPencilSketch>(
        launch, nWidth, nHeight, plane(kIntermediate), 0, nWidth, 0, nHeight);
    device::ThreadSynchronize();

    const device::TextureBinding bindIntermediate(texRef_Intermediate, plane(kIntermediate), planeBytes);
    device::Launch<d_global_PencilSketch_GetLayerEdge_SubstractLayer_AdjustContrast>(
        launch, nWidth, nHeight, plane(kEdge), nEdgeDegree, nEdgeIntensity, kContrast);
    device::ThreadSynchronize();

    const device::TextureBinding bindEdge(texRef_Edge, plane(kEdge), planeBytes);
    device::Launch<d_global_PencilSketch_AddRandomTextureValue>(launch, nWidth, nHeight, plane(kTemp));
    device::ThreadSynchronize();

    const device::TextureBinding bindTemp(texRef_Temp, plane(kTemp), planeBytes);
    device::Launch<d_global_PencilSketch_LoadLayerHSL_BlendLayerPencilSketch>(
        launch, nWidth, nHeight, scratch.buffer3, 0, nWidth, 0, nHeight, bColor != 0);
    device::ThreadSynchronize();
    device::Memcpy(pDst, scratch.buffer3, frameBytes, device::kDeviceToHost);
    return true;
}

}  // namespace vexlor::effects
