// Chinese painting: a soft monochrome wash on warm paper. The luma plane is box-blurred twice, a
// contrast curve pivoting on its mean darkens the tones below the mean and lightens those above,
// and every pixel becomes a warm tint of its tone. The effect works in RGB; a YUV frame is
// converted on the way in and out.
#include "effects/Effects.h"
#include "frame/BoxBlur.h"
#include "frame/ColorConversion.h"
#include "frame/Device.h"
#include "frame/Painting.h"
#include "frame/Pipeline.h"
#include "frame/Reduction.h"

namespace vexlor::effects {
namespace {

// The curve's angle, 54 degrees.
constexpr float kCurveAngle = 0.9424778f;

VEXLOR_TEXTURE(uchar4, texRef_Src);
VEXLOR_TEXTURE(unsigned char, texRef_Gray);
VEXLOR_TEXTURE(unsigned char, texRef_GrayTemp);
VEXLOR_TEXTURE(unsigned char, texRef_LookUpTable);
VEXLOR_TEXTURE(uchar4, texRef_YUV);

VEXLOR_COLOR_CONVERSION_KERNELS(ChinesePainting, texRef_YUV, texRef_Src)

__global__ void d_global_ChinesePainting_Gray(int width, int height, unsigned char* Dest) {
    const uint32_t i = FlatPixelIndex(width, height);
    const uchar4 pixel = tex1Dfetch(texRef_Src, static_cast<int>(i));
    Dest[i] = static_cast<unsigned char>(Luma(pixel.x, pixel.y, pixel.z));
}

VEXLOR_BOX_BLUR_KERNELS(d_global_ChinesePainting_GrayBlur_Step1, d_global_ChinesePainting_GrayBlur_Step2,
                        unsigned char, texRef_Gray, texRef_GrayTemp)

VEXLOR_FRAME_MEAN_KERNEL(d_global_ChinesePainting_Sum, texRef_Gray)

VEXLOR_CONTRAST_CURVE_KERNEL(d_global_ChinesePainting_Table_1)

// One channel of the paper tint: the tone scaled by the channel's factor, then doubled into a
// bright range that saturates from just past half.
VEXLOR_SHARED_CODE uint32_t Tint(int tone, int factor) {
    const int x = (tone * factor) >> 8;
    return x <= 128 ? static_cast<uint32_t>((x * 510) >> 8) : 255u;
}

__global__ void d_global_ChinesePainting_AdjustContrast(int /*width*/, int /*height*/, int nGridDimX, uint32_t* Src) {
    const uint32_t i = GridPixelIndex(nGridDimX);
    const int tone = tex1Dfetch(texRef_LookUpTable, tex1Dfetch(texRef_Gray, static_cast<int>(i)));
    Src[i] = Pack(Tint(tone, 204), Tint(tone, 210), Tint(tone, 215));
}

}  // namespace

bool ChinesePainting(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                     int32_t blurRadius, uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    if (blurRadius < 0) return false;
    const int64_t pixels = frame::PixelCount(nWidth, nHeight);
    const int64_t padded = frame::PaddedPixelCount(pixels);
    const LaunchShape perPixel = frame::PixelLaunch(pixels);
    const int grid = static_cast<int>(perPixel.grid.x);
    device::ThreadSynchronize();

    const RgbStaging staged(texRef_YUV, scratch, pSrc, pDevSrc, pixels, bRGB);
    device::DeviceBuffer luma, lumaTemp, table;
    if (!luma.Allocate(padded) || !lumaTemp.Allocate(padded) || !table.Allocate(kToneTableEntries)) return false;
    const device::TextureBinding bindSrc(texRef_Src, staged.working, pixels * 4);
    const device::TextureBinding bindGray(texRef_Gray, luma.data(), pixels);
    const device::TextureBinding bindGrayTemp(texRef_GrayTemp, lumaTemp.data(), pixels);
    if (!staged.rgb) {
        device::Launch<d_global_ChinesePainting_YUVtoRGB>(perPixel, nWidth, nHeight, staged.working);
        device::ThreadSynchronize();
    }
    device::Launch<d_global_ChinesePainting_Gray>(perPixel, nWidth, nHeight, luma.as<unsigned char>());
    device::ThreadSynchronize();
    for (int pass = 0; pass < 2; ++pass) {
        device::Launch<d_global_ChinesePainting_GrayBlur_Step1>(frame::RowLaunch(nHeight), nWidth, nHeight,
                                                                lumaTemp.as<unsigned char>(), blurRadius);
        device::ThreadSynchronize();
        device::Launch<d_global_ChinesePainting_GrayBlur_Step2>(frame::ColumnLaunch(nWidth), nWidth, nHeight,
                                                                luma.as<unsigned char>(), blurRadius);
        device::ThreadSynchronize();
    }

    {
        FrameReduction<float> mean;
        if (!mean.Run<d_global_ChinesePainting_Sum>(nWidth, nHeight)) return false;
        if (!BuildContrastCurve<d_global_ChinesePainting_Table_1>(table.as<unsigned char>(),
                                                                  ContrastSlope(kCurveAngle), mean.result()))
            return false;
    }
    const device::TextureBinding bindTable(texRef_LookUpTable, table.data(), kToneTableEntries);
    device::ThreadSynchronize();
    device::Launch<d_global_ChinesePainting_AdjustContrast>(perPixel, nWidth, nHeight, grid, staged.working);
    device::ThreadSynchronize();

    if (!staged.rgb) device::Launch<d_global_ChinesePainting_RGBtoYUV>(perPixel, nWidth, nHeight, scratch.buffer3);
    HandOff(staged.rgb ? staged.working : scratch.buffer3, pixels, ppDevDst, pDst, bCopyToHost);
    return true;
}

}  // namespace vexlor::effects
