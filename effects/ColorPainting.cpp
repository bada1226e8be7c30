// Colour painting: a shaded gray layer laid over a softened colour layer. The gray layer is the
// inverted difference of two blurs of the luma, passed through up to two contrast stages with a
// further blur between them; the colour layer is the blurred frame with its black level lifted.
// An overlay blend combines them. The effect works in RGB; a YUV frame is converted on the way in
// and out.
#include "effects/Effects.h"
#include "frame/BoxBlur.h"
#include "frame/ColorConversion.h"
#include "frame/Device.h"
#include "frame/Painting.h"
#include "frame/Pipeline.h"
#include "frame/Reduction.h"

namespace vexlor::effects {
namespace {

constexpr double kPi = 3.14159265358979323846;

VEXLOR_TEXTURE(uchar4, texRef_Src);
VEXLOR_TEXTURE(uchar4, texRef_Dest);
VEXLOR_TEXTURE(unsigned char, texRef_Gray1);
VEXLOR_TEXTURE(unsigned char, texRef_Gray2);
VEXLOR_TEXTURE(unsigned char, texRef_Gray1Temp);
VEXLOR_TEXTURE(unsigned char, texRef_Gray2Temp);
VEXLOR_TEXTURE(unsigned char, texRef_LookUpTable);
VEXLOR_TEXTURE(uchar4, texRef_YUV);

VEXLOR_COLOR_CONVERSION_KERNELS(ColorPainting, texRef_YUV, texRef_Src)

__global__ void d_global_ColorPainting_Gray(int /*width*/, int /*height*/, unsigned char* Gray1, unsigned char* Gray2,
                                            int nGridDimX) {
    const uint32_t i = GridPixelIndex(nGridDimX);
    const uchar4 pixel = tex1Dfetch(texRef_Src, static_cast<int>(i));
    Gray1[i] = Gray2[i] = static_cast<unsigned char>(Luma(pixel.x, pixel.y, pixel.z));
}

VEXLOR_BOX_BLUR_KERNELS(d_global_ColorPainting_GrayBlur_Step1_1, d_global_ColorPainting_GrayBlur_Step2_1,
                        unsigned char, texRef_Gray1, texRef_Gray1Temp)
VEXLOR_BOX_BLUR_KERNELS(d_global_ColorPainting_GrayBlur_Step1_2, d_global_ColorPainting_GrayBlur_Step2_2,
                        unsigned char, texRef_Gray2, texRef_Gray2Temp)

// White where the first blur lies below the second, darker the further it rises above.
__global__ void d_global_ColorPainting_Sub_Invert(int /*width*/, int /*height*/, unsigned char* Gray1, int nGridDimX) {
    const uint32_t i = GridPixelIndex(nGridDimX);
    const int a = tex1Dfetch(texRef_Gray1, static_cast<int>(i)), b = tex1Dfetch(texRef_Gray2, static_cast<int>(i));
    Gray1[i] = static_cast<unsigned char>(a < b ? 255 : 255 - (a - b));
}

VEXLOR_FRAME_MEAN_KERNEL(d_global_ColorPainting_Sum_1, texRef_Gray1Temp)
VEXLOR_FRAME_MEAN_KERNEL(d_global_ColorPainting_Sum_2, texRef_Gray1)

VEXLOR_CONTRAST_CURVE_KERNEL(d_global_ColorPainting_Table_1)

// Byte i of `Gray1` becomes the table entry of byte i of `plane`.
__device__ __forceinline__ void LookUpPlane(const TextureReference<unsigned char>& plane, unsigned char* Gray1,
                                            int nGridDimX) {
    const uint32_t i = GridPixelIndex(nGridDimX);
    Gray1[i] = tex1Dfetch(texRef_LookUpTable, tex1Dfetch(plane, static_cast<int>(i)));
}

__global__ void d_global_ColorPainting_AdjustContrast(int /*width*/, int /*height*/, unsigned char* Gray1,
                                                      int nGridDimX) {
    LookUpPlane(texRef_Gray1Temp, Gray1, nGridDimX);
}

__global__ void d_global_ColorPainting_AdjustContrast_2(int /*width*/, int /*height*/, unsigned char* Gray1,
                                                        int nGridDimX) {
    LookUpPlane(texRef_Gray1, Gray1, nGridDimX);
}

VEXLOR_BOX_BLUR_KERNELS(d_global_ColorPainting_Blur_Step1, d_global_ColorPainting_Blur_Step2, uchar4, texRef_Src,
                        texRef_Dest)

// One block of 256 threads: entry v maps 0..255 linearly onto adjustLevel..255.
__global__ void d_global_ColorPainting_Table_2(unsigned char* pbyLookUpTable, int adjustLevel) {
    const int v = GridThreadX();
    pbyLookUpTable[v] = static_cast<unsigned char>(adjustLevel + (v * (255 - adjustLevel)) / 255);
}

__global__ void d_global_ColorPainting_AdjustLevel(int /*width*/, int /*height*/, uint32_t* Dest, int nGridDimX) {
    const uint32_t i = GridPixelIndex(nGridDimX);
    const uchar4 pixel = tex1Dfetch(texRef_Src, static_cast<int>(i));
    Dest[i] = Pack(tex1Dfetch(texRef_LookUpTable, pixel.x), tex1Dfetch(texRef_LookUpTable, pixel.y),
                   tex1Dfetch(texRef_LookUpTable, pixel.z));
}

// Overlay with the colour layer as base: dark base channels are multiplied by the gray layer,
// light ones screened with it.
VEXLOR_SHARED_CODE uint32_t Overlay(int base, int gray) {
    return static_cast<uint32_t>(base <= 128 ? (base * gray) >> 7 : 255 - (((255 - gray) * (255 - base)) >> 7));
}

__global__ void d_global_ColorPainting_BlendLayerOverlay(int /*width*/, int /*height*/, uint32_t* Temp,
                                                         int nGridDimX) {
    const uint32_t i = GridPixelIndex(nGridDimX);
    const uchar4 base = tex1Dfetch(texRef_Dest, static_cast<int>(i));
    const int gray = tex1Dfetch(texRef_Gray1Temp, static_cast<int>(i));
    Temp[i] = Pack(Overlay(base.x, gray), Overlay(base.y, gray), Overlay(base.z, gray));
}

// Where the step of a threshold table lies for the mean m: entries below it are 0, the rest 255.
// The first stage compares m itself with the table's ends, the second its truncation.
int ThresholdStep(float mean, bool compareTruncated) {
    const int k = TruncateToInt(mean);
    const bool above = compareTruncated ? k > 255 : mean > 255.0f;
    const bool below = compareTruncated ? k <= 0 : mean <= 0.0f;
    return above ? kToneTableEntries : below ? 0 : k;
}

// What the stages and blurs of one call work with: the frame's size, its pixel launch with that
// launch's block count G, and the lookup table.
struct Canvas {
    int32_t width, height;
    LaunchShape perPixel;
    int grid;
    unsigned char* table;
};

// A contrast stage of setting c, -100..100 and not 0 (any other setting skips it): MeanKernel
// measures the mean of its plane, the table becomes the curve through it (or, at 100, a step at
// it), and ApplyKernel maps the plane through the table into `destination`. False when the
// device is out of memory.
template <auto MeanKernel, auto ApplyKernel>
bool ContrastStage(const Canvas& canvas, int32_t c, bool secondStage, unsigned char* destination) {
    if (c < -100 || c > 100 || c == 0) return true;
    {
        FrameReduction<float> mean;
        if (!mean.Run<MeanKernel>(canvas.width, canvas.height)) return false;
        if (c == 100) {
            float m = 0.0f;
            device::Memcpy(&m, mean.result(), sizeof m, device::kDeviceToHost);
            const int step = ThresholdStep(m, secondStage);
            device::Memset(canvas.table, 0, step);
            device::Memset(canvas.table + step, 255, kToneTableEntries - step);
        } else {
            const auto angle = static_cast<float>((c + 100) * kPi / 400);
            if (!BuildContrastCurve<d_global_ColorPainting_Table_1>(canvas.table, ContrastSlope(angle), mean.result()))
                return false;
        }
    }
    device::ThreadSynchronize();
    device::Launch<ApplyKernel>(canvas.perPixel, canvas.width, canvas.height, destination, canvas.grid);
    device::ThreadSynchronize();
    return true;
}

// Both passes of a blur pair: step1 into `temp`, step2 from there into `output`.
template <auto Step1, auto Step2, class Element>
void Blur(const Canvas& canvas, Element* temp, Element* output, int32_t radius) {
    device::Launch<Step1>(frame::RowLaunch(canvas.height), canvas.width, canvas.height, temp, radius);
    device::ThreadSynchronize();
    device::Launch<Step2>(frame::ColumnLaunch(canvas.width), canvas.width, canvas.height, output, radius);
    device::ThreadSynchronize();
}

}  // namespace

bool ColorPainting(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                   int32_t blurRadius1, int32_t blurRadius2, int32_t blurRadius3, int32_t blurRadiusColor,
                   int32_t nContrast1, int32_t nContrast2, int32_t adjustLevel, uint8_t bRGB, uint32_t* pDevSrc,
                   uint32_t** ppDevDst, uint8_t bCopyToHost) {
    if (blurRadius1 < 0 || blurRadius2 < 0 || blurRadius3 < 0 || blurRadiusColor < 0) return false;
    const int64_t pixels = frame::PixelCount(nWidth, nHeight);
    if (pixels == 0) return false;  // no mean to pivot a contrast stage on
    const int64_t padded = frame::PaddedPixelCount(pixels);
    const LaunchShape perPixel = frame::PixelLaunch(pixels);
    device::ThreadSynchronize();

    const RgbStaging staged(texRef_YUV, scratch, pSrc, pDevSrc, pixels, bRGB);
    device::DeviceBuffer gray1, gray2, gray1Temp, gray2Temp, table;
    if (!gray1.Allocate(padded) || !gray2.Allocate(padded) || !gray1Temp.Allocate(padded) ||
        !gray2Temp.Allocate(padded) || !table.Allocate(kToneTableEntries))
        return false;
    const Canvas canvas{nWidth, nHeight, perPixel, static_cast<int>(perPixel.grid.x), table.as<unsigned char>()};
    auto* const gray1Plane = gray1.as<unsigned char>();
    auto* const gray2Plane = gray2.as<unsigned char>();
    auto* const gray1TempPlane = gray1Temp.as<unsigned char>();
    const device::TextureBinding bindSrc(texRef_Src, staged.working, pixels * 4);
    const device::TextureBinding bindDest(texRef_Dest, scratch.buffer3, pixels * 4);
    const device::TextureBinding bindGray1(texRef_Gray1, gray1Plane, pixels);
    const device::TextureBinding bindGray2(texRef_Gray2, gray2Plane, pixels);
    const device::TextureBinding bindGray1Temp(texRef_Gray1Temp, gray1TempPlane, pixels);
    const device::TextureBinding bindGray2Temp(texRef_Gray2Temp, gray2Temp.data(), pixels);
    const device::TextureBinding bindTable(texRef_LookUpTable, canvas.table, kToneTableEntries);
    if (!staged.rgb) {
        device::Launch<d_global_ColorPainting_YUVtoRGB>(perPixel, nWidth, nHeight, staged.working);
        device::ThreadSynchronize();
    }

    // The gray layer.
    device::Launch<d_global_ColorPainting_Gray>(perPixel, nWidth, nHeight, gray1Plane, gray2Plane, canvas.grid);
    device::ThreadSynchronize();
    Blur<d_global_ColorPainting_GrayBlur_Step1_1, d_global_ColorPainting_GrayBlur_Step2_1>(
        canvas, gray1TempPlane, gray1Plane, blurRadius1);
    Blur<d_global_ColorPainting_GrayBlur_Step1_2, d_global_ColorPainting_GrayBlur_Step2_2>(
        canvas, gray2Temp.as<unsigned char>(), gray2Plane, blurRadius2);
    device::Launch<d_global_ColorPainting_Sub_Invert>(perPixel, nWidth, nHeight, gray1TempPlane, canvas.grid);
    device::ThreadSynchronize();
    if (!ContrastStage<d_global_ColorPainting_Sum_1, d_global_ColorPainting_AdjustContrast>(canvas, nContrast1, false,
                                                                                            gray1Plane))
        return false;
    Blur<d_global_ColorPainting_GrayBlur_Step1_1, d_global_ColorPainting_GrayBlur_Step2_1>(
        canvas, gray1TempPlane, gray1Plane, blurRadius3);
    if (!ContrastStage<d_global_ColorPainting_Sum_2, d_global_ColorPainting_AdjustContrast_2>(canvas, nContrast2,
                                                                                              true, gray1TempPlane))
        return false;

    // The colour layer, and the blend.
    Blur<d_global_ColorPainting_Blur_Step1, d_global_ColorPainting_Blur_Step2>(canvas, scratch.buffer3, staged.working,
                                                                              blurRadiusColor);
    device::Launch<d_global_ColorPainting_Table_2>(frame::SingleBlockLaunch(), canvas.table, adjustLevel);
    device::ThreadSynchronize();
    device::Launch<d_global_ColorPainting_AdjustLevel>(perPixel, nWidth, nHeight, scratch.buffer3, canvas.grid);
    device::ThreadSynchronize();
    device::Launch<d_global_ColorPainting_BlendLayerOverlay>(perPixel, nWidth, nHeight, staged.working, canvas.grid);
    device::ThreadSynchronize();

    if (!staged.rgb) device::Launch<d_global_ColorPainting_RGBtoYUV>(perPixel, nWidth, nHeight, scratch.buffer3);
    HandOff(staged.rgb ? staged.working : scratch.buffer3, pixels, ppDevDst, pDst, bCopyToHost);
    device::ThreadSynchronize();
    return true;
}

}  // namespace vexlor::effects
