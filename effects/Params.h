// The parameters of every effect method, named once. The interface unpacks a method's arguments
// into its frame arguments and its effect's parameters struct (effects/MethodTable.h); the tool,
// the tests and the benchmarks build the same structs to call the methods (interface/Methods.h).
// Each struct declares the colour model its effect works in (call/FrameArguments.h), and where
// the parameters or the frame's sides alone size a table, the bytes of its largest
// (LargestTableBytes; none elsewhere), which the call checks before anything is read.
#pragma once

#include <cstdint>

#include "call/FrameArguments.h"

namespace vexlor {

template <class Params>
int64_t LargestTableBytes(const Params&, int32_t, int32_t) {
    return 0;
}

// The frame is padded by `radius` on every side; the caller gives the 2r + 1 mask taps and a
// divisor for every picture column and row.
struct GaussianBlurParams {
    static constexpr ColorModel kColorModel = ColorModel::kAsGiven;
    int32_t radius;
    const int32_t* pGaussianMask;
    const int32_t* pMaskSumWidth;
    const int32_t* pMaskSumHeight;
};

struct RadialBlurParams {
    static constexpr ColorModel kColorModel = ColorModel::kAsGiven;
    int32_t degree;  // samples per pixel
    const int32_t* pScaleTableX;
    const int32_t* pScaleTableY;
    const int32_t* pOffsetTableY;
    int32_t nTableLength;
};

// The bytes of each radial blur table, which the length alone decides.
inline int64_t TableBytes(const RadialBlurParams& p) { return int64_t{p.nTableLength} * sizeof(int32_t); }
inline int64_t LargestTableBytes(const RadialBlurParams& p, int32_t, int32_t) { return TableBytes(p); }

struct LightRayParams {
    static constexpr ColorModel kColorModel = ColorModel::kRgb;
    int32_t degree;  // samples per pixel
    float fCenterX, fCenterY;  // fractions of the width and height
    const int32_t* pRayTableX;  // 64 entries each
    const int32_t* pRayTableY;
};

struct PenInkParams {
    static constexpr ColorModel kColorModel = ColorModel::kRgb;
    float fBlackLevel;
};

struct KaleidoscopeParams {
    static constexpr ColorModel kColorModel = ColorModel::kAsGiven;
    float angle2;
    int32_t segmentNum;
    int32_t xOffset, yOffset;
};

struct AbstractionismParams {
    static constexpr ColorModel kColorModel = ColorModel::kRgb;
    float fParamScale;  // relief strength
    int32_t blurRadius;
    int32_t quantization;
};

struct ColorEdgeParams {
    static constexpr ColorModel kColorModel = ColorModel::kRgb;
    int32_t blurRadius;
};

struct ColorPaintingParams {
    static constexpr ColorModel kColorModel = ColorModel::kRgb;
    int32_t blurRadius1, blurRadius2, blurRadius3, blurRadiusColor;
    int32_t nContrast1, nContrast2;
    int32_t adjustLevel;
};

struct BloomParams {
    static constexpr ColorModel kColorModel = ColorModel::kAsGiven;
    uint32_t nReferenceWidth;
    const int32_t* pKernelPos;  // kernelNumber * lightNumber pairs of ints
    const float* pWeight;       // kernelNumber weights
    uint8_t kernelNumber;
    uint16_t lightNumber;
};

struct GlowParams {
    static constexpr ColorModel kColorModel = ColorModel::kAsGiven;
    int32_t blurRadius;
    float fBlendDegree;
};

// Both methods: ReplaceColor_RGB and ReplaceColor_YUV.
struct ReplaceColorParams {
    static constexpr ColorModel kColorModel = ColorModel::kAsGiven;
    int32_t nOriY, nOriCb, nOriCr;
    int32_t nRepY, nRepCb, nRepCr;
    int32_t nAngleTolerance;
};

struct PencilSketchParams {
    static constexpr ColorModel kColorModel = ColorModel::kAsGiven;
    int32_t blurRadius;
    int32_t nEdgeDegree, nEdgeIntensity;
    uint8_t bColor;
    const uint8_t* pbyRandomTable;  // StrokeTableBytes(width, height) stroke entries
};

// One stroke entry per anti-diagonal, then one per diagonal: 2 (width + height) - 2, a frame's
// sides alone deciding, whether it has pixels or not.
inline int64_t StrokeTableBytes(int32_t width, int32_t height) {
    const int64_t entries = 2 * (int64_t{width} + height) - 2;
    return entries < 0 ? 0 : entries;
}
inline int64_t LargestTableBytes(const PencilSketchParams&, int32_t width, int32_t height) {
    return StrokeTableBytes(width, height);
}

// pDst receives the brightened frame; the other two host outputs are these.
struct PencilSketch2Params {
    static constexpr ColorModel kColorModel = ColorModel::kAsGiven;
    int32_t nEdgeDegree, nEdgeIntensity;
    uint8_t* pbyDstEdge;
    uint32_t* pDstGray;
};

// Both methods: Woodcut_RGB and Woodcut_YUV.
struct WoodcutParams {
    static constexpr ColorModel kColorModel = ColorModel::kAsGiven;
    float fBlurRadius;
};

// Both methods: FishEye_NoInverse and FishEye_Inverse.
struct FishEyeParams {
    static constexpr ColorModel kColorModel = ColorModel::kAsGiven;
    float curvature;
    float fRadiusRatio;
    int32_t CenterX, CenterY;
};

// The region of dreamy and moonlight: rows nTopBound..nBottomBound-1 and columns
// nLeftBound..nRightBound-1, a box (0) or the ellipse in it (1) or none, feathered by fGradient.
struct Region {
    int32_t nTopBound, nBottomBound, nRightBound, nLeftBound;
    int32_t nRegionShape;
    float fGradient;
    uint8_t bInverse;
};

struct MoonLightParams {
    static constexpr ColorModel kColorModel = ColorModel::kRgb;
    int32_t nDegree;  // streak length
    Region region;
};

struct ChinesePaintingParams {
    static constexpr ColorModel kColorModel = ColorModel::kRgb;
    int32_t blurRadius;
};

struct DreamyParams {
    static constexpr ColorModel kColorModel = ColorModel::kRgb;
    int32_t blurRadius;
    Region region;
};

}  // namespace vexlor
