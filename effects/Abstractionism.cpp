// Abstractionism: a flat, poster-like picture with a faint relief. The frame is box-blurred, each
// channel is quantized down to a multiple of a step, the luma of the quantized frame is embossed
// along the diagonal from lower left to upper right, and the relief is added back onto the
// quantized colours. The effect works in RGB; a YUV frame is converted on the way in and out.
#include "effects/Effects.h"
#include "frame/BoxBlur.h"
#include "frame/ColorConversion.h"
#include "frame/Device.h"
#include "frame/Pipeline.h"

namespace vexlor::effects {
namespace {

constexpr int kFlatRelief = 128;

VEXLOR_TEXTURE(unsigned char, texRef_Emboss);      // luma of the quantized frame
VEXLOR_TEXTURE(unsigned char, texRef_EmbossDest);  // relief, 128 flat
VEXLOR_TEXTURE(uchar4, texRef_Src);                // the working frame
VEXLOR_TEXTURE(uchar4, texRef_Dest);               // scratch buffer 3
VEXLOR_TEXTURE(uchar4, texRef_YUV);

VEXLOR_COLOR_CONVERSION_KERNELS(Abstractionism, texRef_YUV, texRef_Src)

VEXLOR_BOX_BLUR_KERNELS(d_global_Abstractionism_Blur_Step1, d_global_Abstractionism_Blur_Step2, uchar4, texRef_Src,
                        texRef_Dest)

// Pixel launch. Byte 3 of Dest is left as the horizontal blur pass wrote it.
__global__ void d_global_Abstractionism_Quantization_and_Gray(int width, int height, uint32_t* Dest, int quantization,
                                                              uint8_t* Emboss) {
    const uint32_t i = FlatPixelIndex(width, height);
    const uchar4 blurred = tex1Dfetch(texRef_Src, static_cast<int>(i));
    auto quantize = [quantization](int channel) { return GuardedDivide(channel, quantization) * quantization; };
    const int blue = quantize(blurred.x), green = quantize(blurred.y), red = quantize(blurred.z);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(Dest + i);
    bytes[0] = static_cast<unsigned char>(blue);
    bytes[1] = static_cast<unsigned char>(green);
    bytes[2] = static_cast<unsigned char>(red);
    Emboss[i] = static_cast<uint8_t>(Luma(blue, green, red));
}

// Pixel launch. Interior pixels get the luma at i + Position1 less the luma at i + Position2,
// centred on 128; the border, which lacks one of the two, and the padding stay flat.
__global__ void d_global_Abstractionism_EmBoss(int width, int height, uint8_t* EmbossDest, int Position1,
                                               int Position2) {
    const int i = static_cast<int>(FlatPixelIndex(width, height));
    const int col = GuardedRemainder(i, width), row = GuardedDivide(i, width);
    int relief = kFlatRelief;
    if (0 < col && col < width - 1 && 0 < row && row < height - 1)
        relief = ClampToByte(tex1Dfetch(texRef_Emboss, i + Position1) - tex1Dfetch(texRef_Emboss, i + Position2) +
                             kFlatRelief);
    EmbossDest[i] = static_cast<uint8_t>(relief);
}

// Pixel launch. The relief, scaled, is added to every channel of the quantized frame.
__global__ void d_global_Abstractionism_Blend(uint32_t* Dest, int width, int height, float fParamScale) {
    const uint32_t i = FlatPixelIndex(width, height);
    const int relief = tex1Dfetch(texRef_EmbossDest, static_cast<int>(i));
    const uchar4 quantized = tex1Dfetch(texRef_Dest, static_cast<int>(i));
    const int k = TruncateToInt(fParamScale * static_cast<float>(relief - kFlatRelief));
    Dest[i] = Pack(ClampToByte(quantized.x + k), ClampToByte(quantized.y + k), ClampToByte(quantized.z + k));
}

// Each step sees the results of the one before.
template <auto Kernel, class... Args>
void LaunchAndWait(const LaunchShape& shape, Args... args) {
    device::Launch<Kernel>(shape, args...);
    device::ThreadSynchronize();
}

// The binding results that stop the pipeline: the memory or the reference cannot be used.
template <class Element>
bool Refused(const device::TextureBinding<Element>& binding) {
    const device::Error error = binding.error();
    return error == device::kErrorInvalidValue || error == device::kErrorInvalidDevicePointer ||
           error == device::kErrorInvalidTexture;
}

}  // namespace

bool Abstractionism(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                    float fParamScale, int32_t blurRadius, int32_t quantization, uint8_t bRGB, uint32_t* pDevSrc,
                    uint32_t** ppDevDst, uint8_t bCopyToHost) {
    // Both would divide by zero or less on the way.
    if (quantization < 1 || blurRadius < 0) return false;
    const int64_t pixels = frame::PixelCount(nWidth, nHeight);
    const std::size_t planeBytes = static_cast<std::size_t>(frame::PaddedPixelCount(pixels));
    const LaunchShape perPixel = frame::PixelLaunch(pixels);
    device::ThreadSynchronize();

    // The working frame is the caller's RGB device frame itself, or scratch buffer 1.
    const RgbStaging staged(texRef_YUV, scratch, pSrc, pDevSrc, pixels, bRGB);
    uint32_t* const working = staged.working;
    device::DeviceBuffer luma, relief;
    if (!luma.Allocate(planeBytes) || !relief.Allocate(planeBytes)) return false;
    const device::TextureBinding bindSrc(texRef_Src, working, pixels * 4);
    const device::TextureBinding bindDest(texRef_Dest, scratch.buffer3, pixels * 4);
    const device::TextureBinding bindLuma(texRef_Emboss, luma.data(), pixels);
    const device::TextureBinding bindRelief(texRef_EmbossDest, relief.data(), pixels);
    if (Refused(bindDest) || Refused(bindLuma) || Refused(bindRelief)) return false;

    if (!staged.rgb) LaunchAndWait<d_global_Abstractionism_YUVtoRGB>(perPixel, nWidth, nHeight, working);
    // Rows into scratch buffer 3, then its columns back into the working frame.
    LaunchAndWait<d_global_Abstractionism_Blur_Step1>(frame::RowLaunch(nHeight), nWidth, nHeight, scratch.buffer3,
                                                      blurRadius);
    LaunchAndWait<d_global_Abstractionism_Blur_Step2>(frame::ColumnLaunch(nWidth), nWidth, nHeight, working,
                                                      blurRadius);
    LaunchAndWait<d_global_Abstractionism_Quantization_and_Gray>(perPixel, nWidth, nHeight, scratch.buffer3,
                                                                 quantization, luma.as<uint8_t>());
    // Position1 is the pixel to the lower left, Position2 the one to the upper right.
    LaunchAndWait<d_global_Abstractionism_EmBoss>(perPixel, nWidth, nHeight, relief.as<uint8_t>(), nWidth - 1,
                                                  1 - nWidth);
    LaunchAndWait<d_global_Abstractionism_Blend>(perPixel, working, nWidth, nHeight, fParamScale);
    if (!staged.rgb) LaunchAndWait<d_global_Abstractionism_RGBtoYUV>(perPixel, nWidth, nHeight, scratch.buffer3);

    HandOff(staged.rgb ? working : scratch.buffer3, pixels, ppDevDst, pDst, bCopyToHost);
    device::ThreadSynchronize();
    return true;
}

}  // namespace vexlor::effects
