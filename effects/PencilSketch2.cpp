// The layers of a pencil sketch, for the host to combine: a soft gray frame (contrast raised,
// box-blurred, turned to gray), the same frame brightened, and an edge mask found on the luma of
// the unblurred frame. All three go to host memory; the effect reads RGB frames only.
#include "effects/Effects.h"
#include "frame/BoxBlur.h"
#include "frame/Device.h"
#include "frame/Pipeline.h"

namespace vexlor::effects {
namespace {

constexpr int kBlurRadius = 4;
constexpr int kBrightening = 25;

VEXLOR_TEXTURE(uchar4, texRef_Src);              // the source frame
VEXLOR_TEXTURE(uchar4, texRef_Dest);             // scratch buffer 3: blur intermediate, then soft gray
VEXLOR_TEXTURE(uchar4, texRef_Temp);             // the contrast-raised frame, then blurred
VEXLOR_TEXTURE(unsigned char, texRef_TempSrc);  // luma of the source frame

// This thread's pixel under a pixel launch, with its column and row.
struct PixelPosition {
    int index, x, y;
};

__device__ __forceinline__ PixelPosition ThisPixel(int width, int height) {
    const uint32_t i = FlatPixelIndex(width, height);
    const int y = static_cast<int>(GuardedDivide(i, static_cast<uint32_t>(width)));
    return {static_cast<int>(i), static_cast<int>(i) - y * width, y};
}

// Runs body(i) when this thread's pixel lies within the bounds (right and bottom excluded).
template <class Body>
__device__ __forceinline__ void ForPixelInBounds(int width, int height, int nLeftBound, int nRightBound, int nTopBound,
                                                 int nBottomBound, Body body) {
    const PixelPosition p = ThisPixel(width, height);
    if (nLeftBound <= p.x && p.x < nRightBound && nTopBound <= p.y && p.y < nBottomBound) body(p.index);
}

template <class Tone>
__device__ __forceinline__ uint32_t MapChannels(uchar4 pixel, Tone tone) {
    return Pack(tone(pixel.x), tone(pixel.y), tone(pixel.z));
}

__device__ __forceinline__ uint32_t GrayPixel(int value) { return Pack(value, value, value); }

// Gain 4915 / 4096 about the tone 128, the shift flooring.
__global__ void d_global_PencilSketch2_AdjustContrast(int width, int height, uint32_t* Dest, int nLeftBound,
                                                      int nRightBound, int nTopBound, int nBottomBound) {
    ForPixelInBounds(width, height, nLeftBound, nRightBound, nTopBound, nBottomBound, [&](int i) {
        Dest[i] = MapChannels(tex1Dfetch(texRef_Src, i),
                              [](int c) { return ClampToByte(((c * 4915 - 627072) >> 12) + 128); });
    });
}

VEXLOR_BOX_BLUR_KERNELS(d_global_PencilSketch2_Blur_Step1, d_global_PencilSketch2_Blur_Step2, uchar4, texRef_Temp,
                        texRef_Dest)

__global__ void d_global_PencilSketch2_Gray(int width, int height, uint32_t* Dest, int nLeftBound, int nRightBound,
                                            int nTopBound, int nBottomBound) {
    ForPixelInBounds(width, height, nLeftBound, nRightBound, nTopBound, nBottomBound, [&](int i) {
        const uchar4 pixel = tex1Dfetch(texRef_Temp, i);
        Dest[i] = GrayPixel(Luma(pixel.x, pixel.y, pixel.z));
    });
}

__global__ void d_global_PencilSketch2_AdjustBrightness(int width, int height, uint32_t* Dest, int nLeftBound,
                                                        int nRightBound, int nTopBound, int nBottomBound) {
    ForPixelInBounds(width, height, nLeftBound, nRightBound, nTopBound, nBottomBound, [&](int i) {
        Dest[i] = MapChannels(tex1Dfetch(texRef_Dest, i), [](int c) { return ClampToByte(c + kBrightening); });
    });
}

__global__ void d_global_PencilSketch2_Gray_BYTE(int width, int height, uint8_t* Dest, int nLeftBound,
                                                 int nRightBound, int nTopBound, int nBottomBound) {
    ForPixelInBounds(width, height, nLeftBound, nRightBound, nTopBound, nBottomBound, [&](int i) {
        const uchar4 pixel = tex1Dfetch(texRef_Src, i);
        Dest[i] = static_cast<uint8_t>(Luma(pixel.x, pixel.y, pixel.z));
    });
}

// Prewitt gradient of the luma; the outermost rows and columns, and the padding, are never edges.
__global__ void d_global_PencilSketch2_GetLayerEdge(int width, int height, uint8_t* Edge, int nEdgeDegree,
                                                    int nEdgeIntensity) {
    const PixelPosition p = ThisPixel(width, height);
    int value = 0;
    if (p.x > 0 && p.y > 0 && p.x < width - 1 && p.y < height - 1) {
        const int w = width;
        auto I = [&](int offset) { return int{tex1Dfetch(texRef_TempSrc, p.index + offset)}; };
        const int gy = I(w - 1) + I(w) + I(w + 1) - I(-w - 1) - I(-w) - I(-w + 1);
        const int gx = I(-w + 1) + I(1) + I(w + 1) - I(-w - 1) - I(-1) - I(w - 1);
        if (gx * gx + gy * gy > nEdgeDegree * 100) value = nEdgeIntensity;
    }
    Edge[p.index] = static_cast<uint8_t>(value);
}

}  // namespace

bool PencilSketch2(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                   int32_t nEdgeDegree, int32_t nEdgeIntensity, uint8_t* pbyDstEdge, uint32_t* pDstGray,
                   uint32_t* pDevSrc) {
    if (pbyDstEdge == nullptr || pDstGray == nullptr) return false;
    const int64_t pixels = frame::PixelCount(nWidth, nHeight);
    const int64_t padded = frame::PaddedPixelCount(pixels);
    const LaunchShape launch = frame::PixelLaunch(pixels);
    device::ThreadSynchronize();
    const uint32_t* source = StageFrame(pSrc, pDevSrc, pixels, scratch.buffer1);

    device::DeviceBuffer temp, bright, tempSrc, edge;
    if (!temp.Allocate(padded * 4) || !bright.Allocate(padded * 4) || !tempSrc.Allocate(padded) ||
        !edge.Allocate(padded))
        return false;
    const device::TextureBinding bindSrc(texRef_Src, source, pixels * 4);
    const device::TextureBinding bindDest(texRef_Dest, scratch.buffer3, pixels * 4);
    const device::TextureBinding bindTemp(texRef_Temp, temp.data(), pixels * 4);
    const device::TextureBinding bindTempSrc(texRef_TempSrc, tempSrc.data(), pixels);
    device::ThreadSynchronize();

    device::Launch<d_global_PencilSketch2_AdjustContrast>(launch, nWidth, nHeight, temp.as<uint32_t>(), 0, nWidth, 0,
                                                          nHeight);
    device::ThreadSynchronize();
    device::Launch<d_global_PencilSketch2_Blur_Step1>(frame::RowLaunch(nHeight), nWidth, nHeight, scratch.buffer3,
                                                      kBlurRadius);
    device::ThreadSynchronize();
    device::Launch<d_global_PencilSketch2_Blur_Step2>(frame::ColumnLaunch(nWidth), nWidth, nHeight,
                                                      temp.as<uint32_t>(), kBlurRadius);
    device::ThreadSynchronize();
    device::Launch<d_global_PencilSketch2_Gray>(launch, nWidth, nHeight, scratch.buffer3, 0, nWidth, 0, nHeight);
    device::ThreadSynchronize();
    device::Launch<d_global_PencilSketch2_AdjustBrightness>(launch, nWidth, nHeight, bright.as<uint32_t>(), 0, nWidth,
                                                            0, nHeight);
    device::ThreadSynchronize();
    device::Launch<d_global_PencilSketch2_Gray_BYTE>(launch, nWidth, nHeight, tempSrc.as<uint8_t>(), 0, nWidth, 0,
                                                     nHeight);
    device::ThreadSynchronize();
    device::Launch<d_global_PencilSketch2_GetLayerEdge>(launch, nWidth, nHeight, edge.as<uint8_t>(), nEdgeDegree,
                                                        nEdgeIntensity);
    device::ThreadSynchronize();

    device::Memcpy(pDst, bright.data(), pixels * 4, device::kDeviceToHost);
    device::Memcpy(pbyDstEdge, edge.data(), pixels, device::kDeviceToHost);
    device::Memcpy(pDstGray, scratch.buffer3, pixels * 4, device::kDeviceToHost);
    device::ThreadSynchronize();
    return true;
}

}  // namespace vexlor::effects
