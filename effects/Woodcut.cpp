// A two-tone print: the frame's gray is blurred with a narrow and with a wide box, and a pixel
// prints black where its narrow gray lies clearly below the wide gray around it (dark strokes and
// the dark side of edges), white everywhere else. One pipeline serves RGB and YUV frames; they
// differ only in how the gray is read and how white and black are written.
#include "effects/Effects.h"
#include "frame/BoxBlur.h"
#include "frame/Device.h"
#include "frame/Pipeline.h"

namespace vexlor::effects {
namespace {

constexpr uint32_t kRgbWhite = 0x00FFFFFF, kRgbBlack = 0x00000000;
constexpr uint32_t kYuvWhite = 0x00EB8080, kYuvBlack = 0x00108080;  // Y 235 and Y 16, U = V = 128

VEXLOR_TEXTURE(uchar4, texRef_Src);
VEXLOR_TEXTURE(unsigned char, texRef_Intensity);  // gray, then narrowly blurred
VEXLOR_TEXTURE(unsigned char, texRef_Mask);       // gray, then widely blurred
VEXLOR_TEXTURE(unsigned char, texRef_IntensityTemp);
VEXLOR_TEXTURE(unsigned char, texRef_MaskTemp);

// The gray kernels fill both planes with the same gray in one pass.
__global__ void d_global_Woodcut_RGBToGray(int width, int height, uint8_t* Intensity, uint8_t* Mask) {
    const uint32_t i = FlatPixelIndex(width, height);
    const uchar4 pixel = tex1Dfetch(texRef_Src, i);
    Intensity[i] = Mask[i] = static_cast<uint8_t>(Luma(pixel.x, pixel.y, pixel.z));
}

__global__ void d_global_Woodcut_YUVToGray(int width, int height, uint8_t* Intensity, uint8_t* Mask) {
    const uint32_t i = FlatPixelIndex(width, height);
    Intensity[i] = Mask[i] = tex1Dfetch(texRef_Src, i).z;
}

VEXLOR_BOX_BLUR_KERNELS(d_global_Woodcut_GrayBlur_Step1_1, d_global_Woodcut_GrayBlur_Step2_1, unsigned char,
                        texRef_Intensity, texRef_IntensityTemp)
VEXLOR_BOX_BLUR_KERNELS(d_global_Woodcut_GrayBlur_Step1_2, d_global_Woodcut_GrayBlur_Step2_2, unsigned char,
                        texRef_Mask, texRef_MaskTemp)

// Whether pixel i prints white. Below the wide gray the narrow gray is scaled down to 0 over the
// last 2.5 %, so it survives only just under the wide gray. The quotients are the correctly
// rounded ones on both backends: an approximate division could make a / a fall short of 1.
__device__ __forceinline__ bool PrintsWhite(uint32_t i) {
    const unsigned char narrow = tex1Dfetch(texRef_Intensity, i);
    const float a = narrow, m = tex1Dfetch(texRef_Mask, i);
    const float q = a / m;  // a wide gray of 0 gives +inf, or NaN for a = 0
    uint32_t printed = narrow;
    if (q < 1.0f) {
        const float t = 1.0f - q < 0.025f ? 1.0f - q : 0.025f;
        const float u = (0.025f - t) / 0.025f;
        printed = TruncateToUint(a * u) & 0xFF;
    }
    return printed != 0;
}

__global__ void d_global_Woodcut_Kernel_RGB(int width, int height, uint32_t* Dest) {
    const uint32_t i = FlatPixelIndex(width, height);
    Dest[i] = PrintsWhite(i) ? kRgbWhite : kRgbBlack;
}

__global__ void d_global_Woodcut_Kernel_YUV(int width, int height, uint32_t* Dest) {
    const uint32_t i = FlatPixelIndex(width, height);
    Dest[i] = PrintsWhite(i) ? kYuvWhite : kYuvBlack;
}

struct BlurRadii {
    int narrow, wide;
};

// The wide radius is the caller's, raised to at least 1 (NaN too); the narrow one a fifth of it.
BlurRadii Radii(float fBlurRadius) {
    const float h = fBlurRadius >= 1.0f ? fBlurRadius : 1.0f;
    return {TruncateToInt(static_cast<float>(double{h} / 5.0)), TruncateToInt(h)};
}

// The launches follow one another on the device without waits: each starts after the one before.
template <auto ToGray, auto Print>
bool RunWoodcut(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                float fBlurRadius, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    const int64_t pixels = frame::PixelCount(nWidth, nHeight);
    const int64_t padded = frame::PaddedPixelCount(pixels);
    const LaunchShape launch = frame::PixelLaunch(pixels);
    const LaunchShape rows = frame::RowLaunch(nHeight), columns = frame::ColumnLaunch(nWidth);
    device::ThreadSynchronize();
    const uint32_t* source = StageFrame(pSrc, pDevSrc, pixels, scratch.buffer1);

    device::DeviceBuffer intensity, mask, intensityTemp, maskTemp;
    if (!intensity.Allocate(padded) || !mask.Allocate(padded) || !intensityTemp.Allocate(padded) ||
        !maskTemp.Allocate(padded))
        return false;
    const BlurRadii radii = Radii(fBlurRadius);

    const device::TextureBinding bindSrc(texRef_Src, source, pixels * 4);
    device::Launch<ToGray>(launch, nWidth, nHeight, intensity.as<uint8_t>(), mask.as<uint8_t>());
    const device::TextureBinding bindIntensity(texRef_Intensity, intensity.data(), pixels);
    const device::TextureBinding bindMask(texRef_Mask, mask.data(), pixels);
    const device::TextureBinding bindIntensityTemp(texRef_IntensityTemp, intensityTemp.data(), pixels);
    const device::TextureBinding bindMaskTemp(texRef_MaskTemp, maskTemp.data(), pixels);
    device::Launch<d_global_Woodcut_GrayBlur_Step1_1>(rows, nWidth, nHeight, intensityTemp.as<uint8_t>(), radii.narrow);
    device::Launch<d_global_Woodcut_GrayBlur_Step2_1>(columns, nWidth, nHeight, intensity.as<uint8_t>(), radii.narrow);
    device::Launch<d_global_Woodcut_GrayBlur_Step1_2>(rows, nWidth, nHeight, maskTemp.as<uint8_t>(), radii.wide);
    device::Launch<d_global_Woodcut_GrayBlur_Step2_2>(columns, nWidth, nHeight, mask.as<uint8_t>(), radii.wide);
    device::Launch<Print>(launch, nWidth, nHeight, scratch.buffer3);

    HandOff(scratch.buffer3, pixels, ppDevDst, pDst, bCopyToHost);
    device::ThreadSynchronize();
    return true;
}

}  // namespace

bool Woodcut_RGB(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                 float fBlurRadius, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    return RunWoodcut<d_global_Woodcut_RGBToGray, d_global_Woodcut_Kernel_RGB>(
        scratch, nWidth, nHeight, pSrc, pDst, fBlurRadius, pDevSrc, ppDevDst, bCopyToHost);
}

bool Woodcut_YUV(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                 float fBlurRadius, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    return RunWoodcut<d_global_Woodcut_YUVToGray, d_global_Woodcut_Kernel_YUV>(
        scratch, nWidth, nHeight, pSrc, pDst, fBlurRadius, pDevSrc, ppDevDst, bCopyToHost);
}

}  // namespace vexlor::effects
