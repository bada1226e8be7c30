// Pen and ink: the frame sharpened against a soft 13-tap blur and compressed into the tones
// 0..225 makes the ink layer; a colour dodge of the ink by a wide box blur of the inverted frame
// makes the wash. The result keeps the ink's hue and saturation and takes its lightness from the
// wash's luma through a black-level ramp. The effect works in RGB; a YUV frame is converted on the
// way in and out.
#include "effects/PenInk.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/Effects.h"
#include "frame/BoxBlur.h"
#include "frame/ColorConversion.h"
#include "frame/Device.h"
#include "frame/Hsl.h"
#include "frame/Pipeline.h"
#include "frame/Platform.h"

namespace vexlor::effects {
namespace pen_ink {

InkKernel BuildInkKernel(double strength) {
    // Every step is rounded to single precision where the kernel's values are kept in it.
    auto single = [](double value) { return static_cast<double>(static_cast<float>(value)); };
    const double s = std::fabs(strength);
    const double s1 = single(s + 1), s2 = single(2 * s1);
    const double reach = single(std::ceil(single(s2 - 0.5)));
    const int n = std::max(1, TruncateToInt(2 * reach + 1));
    const int half = n / 2;
    const double root = single(std::sqrt(s1));
    auto falloff = [&](double t) { return single(std::exp(single(-single(std::sqrt(t)) / (2 * root)))); };
    const double step = static_cast<float>(0.02);

    std::vector<double> taps(n);
    for (int i = half + 1; i < n; ++i) {
        // The mean of 50 samples across the tap; samples past the kernel's reach count as 0.
        const double x0 = single((i - half) - 0.5);
        double sum = 0;
        for (int j = 1; j <= 50; ++j) {
            if (x0 + 0.02 * j <= s2) sum = single(sum + falloff(single(x0 + step * j)));
        }
        taps[i] = single(sum / 50);
    }
    for (int m = 0; m < half; ++m) taps[m] = taps[n - 1 - m];
    double centre = 0;
    for (int j = 0; j <= 50; ++j) centre = single(centre + falloff(single(step * j + 0.5)));
    taps[half] = single(centre / 51);

    double total = 0;
    for (const double tap : taps) total = single(total + tap);
    InkKernel kernel{std::vector<int32_t>(n), std::vector<int32_t>(std::size_t(n) * 256)};
    for (int k = 0; k < n; ++k) {
        const double tap = single(taps[k] / total);
        kernel.weights[k] = TruncateToInt(tap * 65536);
        for (int v = 0; v < 256; ++v) kernel.products[k * 256 + v] = TruncateToInt(single(v * tap) * 65536);
    }
    return kernel;
}

}  // namespace pen_ink

namespace {

constexpr double kInkStrength = 2.0;
// Sharpening gain 4.0 in 16.16: the ink is 5 x frame - 4 x blur.
constexpr int kSharpenAmount = 262144;
constexpr int kSharpenThreshold = 0;
constexpr int kWashRadius = 60;
constexpr int kToneEntries = 256;
constexpr int kDarkestInk = 225;

VEXLOR_TEXTURE(uchar4, texSrc);
VEXLOR_TEXTURE(uchar4, texDst);
VEXLOR_TEXTURE(uchar4, texDst2);
VEXLOR_TEXTURE(int, texMatrix);  // the kernel's 16.16 weights
VEXLOR_TEXTURE(int, texTable);   // the kernel's product table
VEXLOR_TEXTURE(unsigned char, texLookup);
VEXLOR_TEXTURE(uchar4, texRef_YUV);

VEXLOR_COLOR_CONVERSION_KERNELS(PenInk, texRef_YUV, texDst)

// The pixel of a thread under a linear launch, with its column and row. Threads past the last
// pixel compute into the padding.
struct InkPixel {
    int i, x, y;
};

__device__ __forceinline__ InkPixel ThisPixel(int width) {
    const int i = GridThreadX();
    const int y = GuardedDivide(i, width);
    return {i, i - y * width, y};
}

// The soft blur at `position` of a line of `length` pixels, pixel p at first + p * stride, all
// four bytes. A window that lies wholly in the line sums the product table, unrenormalised; a
// window cut by an edge of the line (on either side, so lines shorter than the kernel are cut on
// both) weighs the pixels that exist and divides by the sum of their weights. An empty window,
// met only past the frame, gives 0.
__device__ __forceinline__ uint32_t InkBlur(const TextureReference<uchar4>& source, int first, int stride,
                                            int position, int length, int taps) {
    const int half = taps / 2;
    const int begin = position < half ? half - position : 0;
    const int end = length - position + half < taps ? length - position + half : taps;
    auto tap = [&](int k) { return tex1Dfetch(source, first + (position - half + k) * stride); };
    int32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
    if (begin == 0 && end == taps) {
        for (int k = 0; k < taps; ++k) {
            const uchar4 p = tap(k);
            const int row = k * 256;
            s0 += tex1Dfetch(texTable, row + p.x), s1 += tex1Dfetch(texTable, row + p.y);
            s2 += tex1Dfetch(texTable, row + p.z), s3 += tex1Dfetch(texTable, row + p.w);
        }
        return Pack(s0 >> 16, s1 >> 16, s2 >> 16, s3 >> 16);
    }
    int32_t weight = 0;
    for (int k = begin; k < end; ++k) {
        const uchar4 p = tap(k);
        const int32_t w = tex1Dfetch(texMatrix, k);
        weight += w;
        s0 += w * p.x, s1 += w * p.y, s2 += w * p.z, s3 += w * p.w;
    }
    return Pack(GuardedDivide(s0, weight), GuardedDivide(s1, weight), GuardedDivide(s2, weight),
                GuardedDivide(s3, weight));
}

// Horizontal ink blur of the working frame.
__global__ void CUPenInkStep1(int width, uint32_t* dst, int cmatrix_length) {
    const InkPixel p = ThisPixel(width);
    dst[p.i] = InkBlur(texSrc, p.y * width, 1, p.x, width, cmatrix_length);
}

// Vertical ink blur of the horizontal pass, then the frame sharpened against the blur and each
// colour compressed through the tone table.
__global__ void CUPenInkStep1_2(int width, int height, uint32_t* dst, int cmatrix_length, int fxAmount,
                                int threshold) {
    const InkPixel p = ThisPixel(width);
    const uchar4 blurred = Unpack(InkBlur(texDst, p.x, width, p.y, height, cmatrix_length));
    const uchar4 source = tex1Dfetch(texSrc, p.i);
    auto sharpen = [=](int s, int b) {
        int d = s - b;
        if (threshold > (d < 0 ? -2 * d : 2 * d)) d = 0;
        return ClampToByte(s + ((d * fxAmount) >> 16));
    };
    auto tone = [](int v) { return uint32_t{tex1Dfetch(texLookup, v)}; };
    dst[p.i] = Pack(tone(sharpen(source.x, blurred.x)), tone(sharpen(source.y, blurred.y)),
                    tone(sharpen(source.z, blurred.z)), sharpen(source.w, blurred.w));
}

// The inverted frame; byte 3 passes through.
__global__ void CUPenInkStep2(uint32_t* dst) {
    const int i = GridThreadX();
    const uchar4 p = tex1Dfetch(texSrc, i);
    dst[i] = Pack(255 - p.x, 255 - p.y, 255 - p.z, p.w);
}

// The wide blur of the inverted frame: the colour box blur at a fixed radius.
__global__ void CUPenInkStep2_2(int width, int height, uint32_t* dst) {
    BoxBlurRows(texDst, width, height, dst, kWashRadius);
}

__global__ void CUPenInkStep2_3(int width, int height, uint32_t* dst) {
    BoxBlurColumns(texSrc, width, height, dst, kWashRadius);
}

// The wash: the ink dodged by the toned wide blur. The table is read through its texture.
__global__ void CUPenInkStep2_4(int /*width*/, int /*height*/, uint32_t* dst, unsigned char* /*lookupTable*/) {
    const int i = GridThreadX();
    const uchar4 blurred = tex1Dfetch(texDst, i);
    const uchar4 ink = tex1Dfetch(texDst2, i);
    auto dodge = [](int blur, int k) {
        const int l = tex1Dfetch(texLookup, blur);
        return l == 255 ? k : ClampToByte((k << 8) / (255 - l));
    };
    dst[i] = Pack(dodge(blurred.x, ink.x), dodge(blurred.y, ink.y), dodge(blurred.z, ink.z));
}

// The ink's hue and saturation with the lightness of the wash's luma on the black-level ramp.
__global__ void CUPenInkStep3(int /*width*/, int /*height*/, uint32_t* dst) {
    const int i = GridThreadX();
    const uchar4 wash = tex1Dfetch(texSrc, i);
    const int tone = tex1Dfetch(texLookup, Luma(wash.x, wash.y, wash.z) & 0xFF);
    const uchar4 ink = tex1Dfetch(texDst2, i);
    const Hsl hsl = RgbToHsl(ink.x, ink.y, ink.z);
    const uchar4 rgb = HslToRgb(hsl.hue >> 8, hsl.saturation >> 8, tone);
    dst[i] = Pack(rgb.x, rgb.y, rgb.z);
}

// 0 up to `black`, rising linearly to the darkest ink at 255.
std::array<uint8_t, kToneEntries> ToneRamp(int black) {
    std::array<uint8_t, kToneEntries> ramp{};
    for (int v = black + 1; v < kToneEntries; ++v) {
        ramp[v] = static_cast<uint8_t>(v == 255 ? kDarkestInk : kDarkestInk * (v - black) / (255 - black));
    }
    return ramp;
}

void WriteToneRamp(const device::DeviceBuffer& tones, int black) {
    const std::array<uint8_t, kToneEntries> ramp = ToneRamp(black);
    device::Memcpy(tones.data(), ramp.data(), ramp.size(), device::kHostToDevice);
}

}  // namespace

bool PenInk(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float fBlackLevel,
            uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    const int64_t pixels = frame::PixelCount(nWidth, nHeight);
    const LaunchShape launch = frame::LinearLaunch(pixels);
    const std::size_t launchBytes = std::size_t{launch.grid.x} * kBlockThreads * 4;
    const int black = TruncateToInt(double{fBlackLevel} * 128.0) & 0xFF;
    device::ThreadSynchronize();
    const RgbStaging staged(texRef_YUV, scratch, pSrc, pDevSrc, pixels, bRGB);

    device::DeviceBuffer ink, tones;
    if (!ink.Allocate(launchBytes) || !tones.Allocate(kToneEntries)) return false;
    const device::TextureBinding bindLookup(texLookup, tones.data(), kToneEntries);

    const pen_ink::InkKernel kernel = pen_ink::BuildInkKernel(kInkStrength);
    const int taps = static_cast<int>(kernel.weights.size());
    const std::size_t weightBytes = kernel.weights.size() * 4, productBytes = kernel.products.size() * 4;
    device::DeviceBuffer weights, products;
    if (!weights.Upload(kernel.weights.data(), weightBytes)) return false;
    const device::TextureBinding bindWeights(texMatrix, weights.data(), weightBytes);
    if (!products.Upload(kernel.products.data(), productBytes)) return false;
    const device::TextureBinding bindProducts(texTable, products.data(), productBytes);

    const device::TextureBinding bindSrc(texSrc, staged.working, launchBytes);
    const device::TextureBinding bindDst(texDst, scratch.buffer3, launchBytes);
    const device::TextureBinding bindDst2(texDst2, ink.data(), launchBytes);
    if (!staged.rgb) device::Launch<d_global_PenInk_YUVtoRGB>(launch, nWidth, nHeight, staged.working);
    WriteToneRamp(tones, 0);
    device::ThreadSynchronize();

    // The ink layer. Lines shorter than the kernel are blurred too, with the kernel cut to them.
    device::Launch<CUPenInkStep1>(launch, nWidth, scratch.buffer3, taps);
    device::ThreadSynchronize();
    device::Launch<CUPenInkStep1_2>(launch, nWidth, nHeight, ink.as<uint32_t>(), taps, kSharpenAmount,
                                    kSharpenThreshold);
    device::ThreadSynchronize();

    // The wash, written over the working frame.
    device::Launch<CUPenInkStep2>(launch, scratch.buffer3);
    device::ThreadSynchronize();
    device::Launch<CUPenInkStep2_2>(frame::RowLaunch(nHeight), nWidth, nHeight, staged.working);
    device::ThreadSynchronize();
    device::Launch<CUPenInkStep2_3>(frame::ColumnLaunch(nWidth), nWidth, nHeight, scratch.buffer3);
    device::ThreadSynchronize();
    device::Launch<CUPenInkStep2_4>(launch, nWidth, nHeight, staged.working, tones.as<unsigned char>());
    device::ThreadSynchronize();
    if (const device::Error error = device::GetLastError(); error != device::kSuccess) {
        platform::DebuggerOutput(device::GetErrorString(error));
    }

    WriteToneRamp(tones, black);
    device::ThreadSynchronize();
    device::Launch<CUPenInkStep3>(launch, nWidth, nHeight, scratch.buffer3);
    device::ThreadSynchronize();
    if (!staged.rgb) device::Launch<d_global_PenInk_RGBtoYUV>(launch, nWidth, nHeight, scratch.buffer1);
    HandOff(staged.rgb ? scratch.buffer3 : scratch.buffer1, pixels, ppDevDst, pDst, bCopyToHost);
    device::ThreadSynchronize();
    return true;
}

}  // namespace vexlor::effects
