// Colour painting: a shaded gray layer laid over a softened colour layer. The gray layer is the
// inverted difference of two blurs of the luma, passed through up to two contrast stages with a
// further blur between them; the colour layer is the blurred frame with its black level lifted.
// An overlay blend combines them. The effect works in RGB.
#include "effects/Effects.h"
#include "kernels/BoxBlur.h"
#include "kernels/Painting.h"
#include "kernels/Reduction.h"

namespace vexlor::effects {
namespace {

constexpr double kPi = 3.14159265358979323846;

// Pixel launch: the luma plane of the frame, into both planes.
__global__ void LumaPlanes(Texture<uchar4> frame, uint8_t* gray1, uint8_t* gray2) {
    const uint32_t i = PixelIndex();
    const uchar4 pixel = tex1Dfetch(frame, static_cast<int>(i));
    gray1[i] = gray2[i] = static_cast<uint8_t>(Luma(pixel.x, pixel.y, pixel.z));
}

// Pixel launch: white where the first blur lies below the second, darker the further it rises
// above.
__global__ void InvertedDifference(Texture<unsigned char> first, Texture<unsigned char> second, uint8_t* dst) {
    const uint32_t i = PixelIndex();
    const int a = tex1Dfetch(first, static_cast<int>(i)), b = tex1Dfetch(second, static_cast<int>(i));
    dst[i] = static_cast<uint8_t>(a < b ? 255 : 255 - (a - b));
}

// Pixel launch: byte i of dst becomes the table's entry for byte i of the plane.
__global__ void LookUpPlane(Texture<unsigned char> plane, Texture<unsigned char> table, uint8_t* dst) {
    const uint32_t i = PixelIndex();
    dst[i] = tex1Dfetch(table, tex1Dfetch(plane, static_cast<int>(i)));
}

// The levels of the colour layer: 0..255 mapped linearly onto blackLevel..255. A level far out of
// range wraps the arithmetic around in 32 bits; the table keeps the low 8 bits.
struct BlackLevel {
    int blackLevel;
    __device__ __forceinline__ unsigned char operator()(int v) const {
        return static_cast<unsigned char>(
            WrappingSum(blackLevel, WrappingProduct(v, WrappingDifference(255, blackLevel)) / 255));
    }
};

// Pixel launch: every channel mapped through the levels table.
__global__ void ApplyLevels(Texture<uchar4> frame, Texture<unsigned char> table, uint32_t* dst) {
    const uint32_t i = PixelIndex();
    const uchar4 pixel = tex1Dfetch(frame, static_cast<int>(i));
    dst[i] = Pack(tex1Dfetch(table, pixel.x), tex1Dfetch(table, pixel.y), tex1Dfetch(table, pixel.z));
}

// Overlay with the colour layer as base: dark base channels are multiplied by the gray layer,
// light ones screened with it.
VEXLOR_SHARED_CODE uint32_t Overlay(int base, int gray) {
    return static_cast<uint32_t>(base <= 128 ? (base * gray) >> 7 : 255 - (((255 - gray) * (255 - base)) >> 7));
}

// Pixel launch: the gray layer overlaid on the colour layer.
__global__ void OverlayBlend(Texture<uchar4> colorLayer, Texture<unsigned char> grayLayer, uint32_t* dst) {
    const uint32_t i = PixelIndex();
    const uchar4 base = tex1Dfetch(colorLayer, static_cast<int>(i));
    const int gray = tex1Dfetch(grayLayer, static_cast<int>(i));
    dst[i] = Pack(Overlay(base.x, gray), Overlay(base.y, gray), Overlay(base.z, gray));
}

// Where the step of a threshold table lies for the mean m: entries below it are 0, the rest 255.
// The first stage compares m itself with the table's ends, the second its truncation.
int ThresholdStep(float mean, bool compareTruncated) {
    const int k = TruncateToInt(mean);
    const bool above = compareTruncated ? k > 255 : mean > 255.0f;
    const bool below = compareTruncated ? k <= 0 : mean <= 0.0f;
    return above ? kToneTableEntries : below ? 0 : k;
}

// A contrast stage of setting c, -100..100 and not 0 (any other setting skips it): the table
// becomes the curve through the mean of `plane` (or, at 100, a step at it), and the plane is
// mapped through it into `dst`. False when the device is out of memory.
bool ContrastStage(const EffectCall& call, int32_t c, bool secondStage, const uint8_t* plane, uint8_t* table,
                   uint8_t* dst) {
    if (c < -100 || c > 100 || c == 0) return true;
    const Texture<unsigned char> source = call.Plane(plane);
    {
        FrameReduction<FrameMean> mean;
        if (!mean.Run(source, call.width(), call.height())) return false;
        if (c == 100) {
            float m = 0.0f;
            device::Memcpy(&m, mean.result(), sizeof m, device::kDeviceToHost);
            const int step = ThresholdStep(m, secondStage);
            device::Memset(table, 0, step);
            device::Memset(table + step, 255, kToneTableEntries - step);
        } else {
            const auto angle = static_cast<float>((c + 100) * kPi / 400);
            if (!BuildContrastCurve(table, ContrastSlope(angle), mean.result())) return false;
        }
    }
    device::Launch<LookUpPlane>(call.PixelLaunch(), source, View<unsigned char>(table, kToneTableEntries), dst);
    return true;
}

}  // namespace

bool ColorPainting(EffectCall& call, const ColorPaintingParams& p) {
    if (p.blurRadius1 < 0 || p.blurRadius2 < 0 || p.blurRadius3 < 0 || p.blurRadiusColor < 0) return false;
    if (call.pixels() == 0) return false;  // no mean to pivot a contrast stage on
    const std::size_t planeBytes = static_cast<std::size_t>(frame::PaddedPixelCount(call.pixels()));
    device::DeviceBuffer gray1Buffer, gray2Buffer, gray1TempBuffer, gray2TempBuffer, tableBuffer;
    if (!gray1Buffer.Allocate(planeBytes) || !gray2Buffer.Allocate(planeBytes) ||
        !gray1TempBuffer.Allocate(planeBytes) || !gray2TempBuffer.Allocate(planeBytes) ||
        !tableBuffer.Allocate(kToneTableEntries))
        return false;
    const int width = call.width(), height = call.height();
    auto* const gray1 = gray1Buffer.as<uint8_t>();
    auto* const gray2 = gray2Buffer.as<uint8_t>();
    auto* const gray1Temp = gray1TempBuffer.as<uint8_t>();
    auto* const table = tableBuffer.as<uint8_t>();
    // The blurred frame and then the result replace the frame: an RGB frame on the device is
    // processed in place and handed back.
    const FrameBuffer frame = call.Input(), colorLayer = call.Spare();

    // The gray layer. A skipped stage writes nothing: after a skipped first stage the third blur
    // takes the first blur instead of the inverted difference, and after a skipped second stage
    // the gray layer is the row pass of the third blur.
    device::Launch<LumaPlanes>(call.PixelLaunch(), call.Pixels(frame), gray1, gray2);
    BoxBlur(call.Plane(gray1), width, height, gray1Temp, gray1, p.blurRadius1);
    BoxBlur(call.Plane(gray2), width, height, gray2TempBuffer.as<uint8_t>(), gray2, p.blurRadius2);
    device::Launch<InvertedDifference>(call.PixelLaunch(), call.Plane(gray1), call.Plane(gray2), gray1Temp);
    if (!ContrastStage(call, p.nContrast1, false, gray1Temp, table, gray1)) return false;
    BoxBlur(call.Plane(gray1), width, height, gray1Temp, gray1, p.blurRadius3);
    if (!ContrastStage(call, p.nContrast2, true, gray1, table, gray1Temp)) return false;

    // The colour layer, and the blend.
    BoxBlur(call.Pixels(frame), width, height, colorLayer, frame, p.blurRadiusColor);
    device::Launch<FillToneTable<BlackLevel>>(frame::BlockLaunch(), table, BlackLevel{p.adjustLevel});
    device::Launch<ApplyLevels>(call.PixelLaunch(), call.Pixels(frame), View<unsigned char>(table, kToneTableEntries),
                                colorLayer);
    device::Launch<OverlayBlend>(call.PixelLaunch(), call.Pixels(colorLayer), call.Plane(gray1Temp), frame);
    return call.Finish(frame);
}

}  // namespace vexlor::effects
