// Mixing an effect layer into the unprocessed frame through a region mask: an axis-aligned box or
// the ellipse inscribed in it, with a feathered edge. Without inversion the layer shows inside the
// region and the frame outside; inverted, the other way round.
//
// A module makes its four named region-blend kernels, reading its own texture references, with
// VEXLOR_REGION_BLEND_KERNELS; LaunchRegionBlend picks the one that a call's shape and inversion
// ask for, and RunRegionEffect is the pipeline around the module's own kernels.
#pragma once

#include <cstdint>
#include <utility>

#include "frame/Arithmetic.h"
#include "frame/Device.h"
#include "frame/Frame.h"
#include "frame/KernelLanguage.h"
#include "frame/Pipeline.h"
#include "frame/Texture.h"

namespace vexlor {

// A thread's pixel under a per-pixel launch, and whether it lies in the region of columns
// [left, right) and rows [top, bottom). Threads past the last row lie outside any region inside
// the frame.
struct RegionPixel {
    int index, col, row;
    bool inside;
};

__device__ __forceinline__ RegionPixel LocateInRegion(int width, int height, int left, int right, int top,
                                                      int bottom) {
    const int i = static_cast<int>(FlatPixelIndex(width, height));
    const int col = GuardedRemainder(i, width), row = GuardedDivide(i, width);
    return {i, col, row, left <= col && col < right && top <= row && row < bottom};
}

enum class RegionShape { kBox, kEllipse };

// Box: the weight grows from 0 on the edge pixels to 1 at `gradient` pixels in.
__device__ __forceinline__ float BoxWeight(const RegionPixel& p, int left, int right, int top, int bottom,
                                           float gradient) {
    int edge = p.col - left;
    if (right - 1 - p.col < edge) edge = right - 1 - p.col;
    if (p.row - top < edge) edge = p.row - top;
    if (bottom - 1 - p.row < edge) edge = bottom - 1 - p.row;
    const float d = static_cast<float>(edge);
    return d < gradient ? d / gradient : 1.0f;
}

// Ellipse: e is 0 at the centre and 1 on the ellipse; the weight is 1 up to e = 1 - gradient and
// fades to 0 at the ellipse. A box 0 or 1 pixel across makes e not a number, and every comparison
// with it false: weight 0.
__device__ __forceinline__ float EllipseWeight(const RegionPixel& p, int left, int right, int top, int bottom,
                                               float gradient) {
    const int wR = right - left, cX = left + (wR >> 1);
    const int hR = bottom - top, cY = top + (hR >> 1);
    const float u = static_cast<float>((p.col - cX) * (p.col - cX)) / static_cast<float>((wR * wR) >> 2);
    const float v = static_cast<float>((p.row - cY) * (p.row - cY)) / static_cast<float>((hR * hR) >> 2);
    const float e = u + v, k = 1.0f - gradient;
    if (e <= 1.0f && k < e) return (1.0f - e) / gradient;
    return e <= k ? 1.0f : 0.0f;
}

// weighted * alpha + rest * (1 - alpha), truncated.
__device__ __forceinline__ uint32_t Mix(unsigned char weighted, unsigned char rest, float alpha) {
    return TruncateToUint(static_cast<float>(weighted) * alpha + static_cast<float>(rest) * (1.0f - alpha));
}

// One pixel of a region blend. `source` is the unprocessed frame, `layer` the effect layer.
template <RegionShape Shape, bool Inverse>
__device__ __forceinline__ void BlendRegion(const TextureReference<uchar4>& source,
                                            const TextureReference<uchar4>& layer, int width, int height,
                                            uint32_t* dst, int left, int right, int top, int bottom,
                                            float gradient) {
    const RegionPixel p = LocateInRegion(width, height, left, right, top, bottom);
    const uchar4 s = tex1Dfetch(source, p.index), d = tex1Dfetch(layer, p.index);
    const uchar4 shown = Inverse ? s : d, hidden = Inverse ? d : s;
    if (!p.inside) {
        dst[p.index] = Pack(hidden.x, hidden.y, hidden.z);
        return;
    }
    float alpha;
    if constexpr (Shape == RegionShape::kBox) {
        alpha = BoxWeight(p, left, right, top, bottom, gradient);
    } else {
        alpha = EllipseWeight(p, left, right, top, bottom, gradient);
    }
    dst[p.index] = Pack(Mix(shown.x, hidden.x, alpha), Mix(shown.y, hidden.y, alpha), Mix(shown.z, hidden.z, alpha));
}

// Launches the region blend that the shape (0 box, 1 ellipse) and bInverse ask for into dst. A
// box's feather is fGradient of half the region's shorter side, in pixels; an ellipse's is
// fGradient of its measure. Any other shape launches nothing and returns false.
template <auto BoxNoInverse, auto BoxInverse, auto CircleNoInverse, auto CircleInverse>
bool LaunchRegionBlend(const LaunchShape& launch, int width, int height, uint32_t* dst, int left, int right, int top,
                       int bottom, int32_t nRegionShape, float fGradient, uint8_t bInverse) {
    const bool inverse = bInverse == 1;
    if (nRegionShape == 0) {
        const int32_t shorter = right - left < bottom - top ? right - left : bottom - top;
        const float gradient = static_cast<float>(shorter / 2) * fGradient;
        if (inverse) {
            device::Launch<BoxInverse>(launch, width, height, dst, left, right, top, bottom, gradient);
        } else {
            device::Launch<BoxNoInverse>(launch, width, height, dst, left, right, top, bottom, gradient);
        }
        return true;
    }
    if (nRegionShape == 1) {
        if (inverse) {
            device::Launch<CircleInverse>(launch, width, height, dst, left, right, top, bottom, fGradient);
        } else {
            device::Launch<CircleNoInverse>(launch, width, height, dst, left, right, top, bottom, fGradient);
        }
        return true;
    }
    return false;
}

// The texture references of a region effect's module.
struct RegionTextures {
    TextureReference<uchar4>& source;  // the unprocessed RGB frame
    TextureReference<uchar4>& layer;   // scratch buffer 3, which holds the effect layer
    TextureReference<uchar4>& work;    // the work buffer, which ends with the RGB result
    TextureReference<uchar4>& yuv;     // a YUV input
};

// The pipeline of a region effect: it stages the input (a YUV frame converted into scratch buffer
// 1), allocates the work buffer, binds the textures, runs effect(work), which leaves the RGB result
// in the work buffer, converts a YUV result back into scratch buffer 1, and hands the result off.
// It fails only when the work buffer cannot be allocated.
template <auto YuvToRgbKernel, auto RgbToYuvKernel, class Effect>
bool RunRegionEffect(const RegionTextures& textures, Scratch& scratch, int32_t nWidth, int32_t nHeight,
                     const uint32_t* pSrc, uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint32_t* pDst,
                     uint8_t bCopyToHost, Effect&& effect) {
    const int64_t pixels = frame::PixelCount(nWidth, nHeight);
    const std::size_t frameBytes = pixels * 4;
    const LaunchShape launch = frame::PixelLaunch(pixels);
    device::ThreadSynchronize();

    const RgbStaging staged(textures.yuv, scratch, pSrc, pDevSrc, pixels, bRGB);
    device::DeviceBuffer work;
    if (!work.Allocate(frame::PaddedPixelCount(pixels) * 4)) return false;
    uint32_t* const result = staged.rgb ? work.as<uint32_t>() : scratch.buffer1;
    {
        const device::TextureBinding bindSource(textures.source, staged.working, frameBytes);
        const device::TextureBinding bindLayer(textures.layer, scratch.buffer3, frameBytes);
        const device::TextureBinding bindWork(textures.work, work.data(), frameBytes);
        if (!staged.rgb) device::Launch<YuvToRgbKernel>(launch, nWidth, nHeight, staged.working);
        device::ThreadSynchronize();
        effect(work.as<uint32_t>());
        device::ThreadSynchronize();
        if (!staged.rgb) device::Launch<RgbToYuvKernel>(launch, nWidth, nHeight, scratch.buffer1);
    }

    // An RGB frame's result is the work buffer, which the call frame keeps as it would a scratch
    // buffer; a YUV frame's is scratch buffer 1, and the work buffer goes.
    if (staged.rgb) {
        scratch.handedOut = std::move(work);
    } else {
        work.Release();
    }
    HandOff(result, pixels, ppDevDst, pDst, bCopyToHost);
    device::ThreadSynchronize();
    return true;
}

}  // namespace vexlor

// The module's four region-blend kernels, d_global_<Module>_BlendRegion_{Circle,Box}_{NoInverse,
// Inverse}, reading the unprocessed frame through sourceTexture and the effect layer through
// layerTexture; and <Module>_LaunchRegionBlend, LaunchRegionBlend over them.
#define VEXLOR_REGION_BLEND_KERNEL(Module, Name, Shape, Inverse, sourceTexture, layerTexture)                   \
    __global__ void d_global_##Module##_BlendRegion_##Name(int width, int height, uint32_t* Dest, int nLeftBound, \
                                                           int nRightBound, int nTopBound, int nBottomBound,      \
                                                           float fGradient) {                                     \
        ::vexlor::BlendRegion<::vexlor::RegionShape::Shape, Inverse>(sourceTexture, layerTexture, width, height,  \
                                                                     Dest, nLeftBound, nRightBound, nTopBound,    \
                                                                     nBottomBound, fGradient);                    \
    }

#define VEXLOR_REGION_BLEND_KERNELS(Module, sourceTexture, layerTexture)                                          \
    VEXLOR_REGION_BLEND_KERNEL(Module, Circle_NoInverse, kEllipse, false, sourceTexture, layerTexture)             \
    VEXLOR_REGION_BLEND_KERNEL(Module, Box_NoInverse, kBox, false, sourceTexture, layerTexture)                    \
    VEXLOR_REGION_BLEND_KERNEL(Module, Circle_Inverse, kEllipse, true, sourceTexture, layerTexture)                \
    VEXLOR_REGION_BLEND_KERNEL(Module, Box_Inverse, kBox, true, sourceTexture, layerTexture)                       \
    bool Module##_LaunchRegionBlend(const ::vexlor::LaunchShape& launch, int width, int height, uint32_t* dst,     \
                                    int left, int right, int top, int bottom, int32_t nRegionShape,               \
                                    float fGradient, uint8_t bInverse) {                                          \
        return ::vexlor::LaunchRegionBlend<d_global_##Module##_BlendRegion_Box_NoInverse,                         \
                                           d_global_##Module##_BlendRegion_Box_Inverse,                           \
                                           d_global_##Module##_BlendRegion_Circle_NoInverse,                      \
                                           d_global_##Module##_BlendRegion_Circle_Inverse>(                       \
            launch, width, height, dst, left, right, top, bottom, nRegionShape, fGradient, bInverse);             \
    }
