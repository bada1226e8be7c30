// Mixing an effect layer into the unprocessed frame through a region mask: an axis-aligned box or
// the ellipse inscribed in it, with a feathered edge. Without inversion the layer shows inside the
// region and the frame outside; inverted, the other way round.
//
// LaunchRegionBlend launches the blend kernel that a call's shape and inversion ask for.
#pragma once

#include <cstdint>
#include <utility>

#include "language/Kernel.h"
#include "runtime/Device.h"

namespace vexlor {

// A thread's pixel under a per-pixel launch, and whether it lies in the region of columns
// [left, right) and rows [top, bottom). Threads past the last row lie outside any region inside
// the frame.
struct RegionPixel {
    int index, col, row;
    bool inside;
};

__device__ __forceinline__ RegionPixel LocateInRegion(int width, int left, int right, int top, int bottom) {
    const int i = static_cast<int>(PixelIndex());
    const int col = GuardedRemainder(i, width), row = GuardedDivide(i, width);
    return {i, col, row, left <= col && col < right && top <= row && row < bottom};
}

enum class RegionShape { kBox, kEllipse };

// Box: the weight grows from 0 on the edge pixels to 1 at `gradient` pixels in. The distances to
// the edges wrap around in 32 bits, for bounds near the ends of the integer range.
__device__ __forceinline__ float BoxWeight(const RegionPixel& p, int left, int right, int top, int bottom,
                                           float gradient) {
    int edge = WrappingDifference(p.col, left);
    const int toRight = WrappingDifference(WrappingDifference(right, 1), p.col);
    const int toTop = WrappingDifference(p.row, top);
    const int toBottom = WrappingDifference(WrappingDifference(bottom, 1), p.row);
    if (toRight < edge) edge = toRight;
    if (toTop < edge) edge = toTop;
    if (toBottom < edge) edge = toBottom;
    const float d = static_cast<float>(edge);
    return d < gradient ? d / gradient : 1.0f;
}

// Ellipse: e is 0 at the centre and 1 on the ellipse; the weight is 1 up to e = 1 - gradient and
// fades to 0 at the ellipse. A box 0 or 1 pixel across makes e not a number, and every comparison
// with it false: weight 0. Sizes, centres and squares wrap around in 32 bits (a region 46341 pixels
// across squares past INT_MAX), and a quarter of a wrapped square keeps its sign.
__device__ __forceinline__ float EllipseWeight(const RegionPixel& p, int left, int right, int top, int bottom,
                                               float gradient) {
    const int wR = WrappingDifference(right, left), cX = WrappingSum(left, wR >> 1);
    const int hR = WrappingDifference(bottom, top), cY = WrappingSum(top, hR >> 1);
    const int dx = WrappingDifference(p.col, cX), dy = WrappingDifference(p.row, cY);
    const float u = static_cast<float>(WrappingProduct(dx, dx)) / static_cast<float>(WrappingProduct(wR, wR) >> 2);
    const float v = static_cast<float>(WrappingProduct(dy, dy)) / static_cast<float>(WrappingProduct(hR, hR) >> 2);
    const float e = u + v, k = 1.0f - gradient;
    if (e <= 1.0f && k < e) return (1.0f - e) / gradient;
    return e <= k ? 1.0f : 0.0f;
}

// weighted * alpha + rest * (1 - alpha), truncated.
__device__ __forceinline__ uint32_t Mix(unsigned char weighted, unsigned char rest, float alpha) {
    return TruncateToUint(static_cast<float>(weighted) * alpha + static_cast<float>(rest) * (1.0f - alpha));
}

// Pixel launch: one pixel of a region blend. `source` is the unprocessed frame, `layer` the
// effect layer.
template <RegionShape Shape, bool Inverse>
__global__ void BlendRegion(Texture<uchar4> source, Texture<uchar4> layer, int width, uint32_t* dst, int left,
                            int right, int top, int bottom, float gradient) {
    const RegionPixel p = LocateInRegion(width, left, right, top, bottom);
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

template <RegionShape Shape, class... Args>
void LaunchBlendOfShape(bool inverse, const LaunchShape& launch, Args... args) {
    if (inverse) {
        device::Launch<BlendRegion<Shape, true>>(launch, args...);
    } else {
        device::Launch<BlendRegion<Shape, false>>(launch, args...);
    }
}

// Launches the region blend of `layer` into `source` that the shape (0 box, 1 ellipse) and
// bInverse ask for, into dst. A box's feather is fGradient of half the region's shorter side, in
// pixels; an ellipse's is fGradient of its measure. Any other shape launches nothing and returns
// false.
inline bool LaunchRegionBlend(const LaunchShape& launch, Texture<uchar4> source, Texture<uchar4> layer, int width,
                              uint32_t* dst, int left, int right, int top, int bottom,
                              int32_t nRegionShape, float fGradient, uint8_t bInverse) {
    const bool inverse = bInverse == 1;
    if (nRegionShape == 0) {
        const int32_t across = WrappingDifference(right, left), down = WrappingDifference(bottom, top);
        const int32_t shorter = across < down ? across : down;
        const float gradient = static_cast<float>(shorter / 2) * fGradient;
        LaunchBlendOfShape<RegionShape::kBox>(inverse, launch, source, layer, width, dst, left, right, top,
                                              bottom, gradient);
        return true;
    }
    if (nRegionShape == 1) {
        LaunchBlendOfShape<RegionShape::kEllipse>(inverse, launch, source, layer, width, dst, left, right,
                                                  top, bottom, fGradient);
        return true;
    }
    return false;
}

}  // namespace vexlor
