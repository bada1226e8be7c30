// The interface's methods called with a frame and a parameters struct, for the tool, the tests and
// the benchmarks: methods::Glow(vexlor, frame, GlowParams{...}) is vexlor.Glow(...) with every
// argument in its place. Methods without a bRGB flag take no format from the frame.
#pragma once

#include "effects/Params.h"
#include "vexlor/Vexlor.h"

namespace vexlor::methods {

// Height goes before width here and in RadialBlur, unlike in the other methods. Both are int32_t,
// so a swap compiles and silently exchanges the sides. The frame's bRGB is not passed on; the
// implementation sets it to 1.
inline HRESULT GaussianBlur(IVexlor& v, const FrameArguments& f, const GaussianBlurParams& p) {
    return v.GaussianBlur(f.pSrc, f.pDst, f.nHeight, f.nWidth, p.radius, p.pGaussianMask, p.pMaskSumWidth,
                          p.pMaskSumHeight, f.pDevSrc, f.ppDevDst, f.bCopyToHost);
}

// Height first again. nTableLength is the one length passed for all three tables.
inline HRESULT RadialBlur(IVexlor& v, const FrameArguments& f, const RadialBlurParams& p) {
    return v.RadialBlur(f.pSrc, f.pDst, f.nHeight, f.nWidth, p.degree, p.pScaleTableX, p.pScaleTableY,
                        p.pOffsetTableY, p.nTableLength, f.pDevSrc, f.ppDevDst, f.bCopyToHost);
}

// From here on width comes first. The frame's bRGB goes between the ray tables and the device
// pointers; the two tables go as bare pointers, with no length beside them.
inline HRESULT LightRay(IVexlor& v, const FrameArguments& f, const LightRayParams& p) {
    return v.LightRay(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.degree, p.fCenterX, p.fCenterY, p.pRayTableX,
                      p.pRayTableY, f.bRGB, f.pDevSrc, f.ppDevDst, f.bCopyToHost);
}

inline HRESULT PenInk(IVexlor& v, const FrameArguments& f, const PenInkParams& p) {
    return v.PenInk(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.fBlackLevel, f.bRGB, f.pDevSrc, f.ppDevDst,
                    f.bCopyToHost);
}

// angle2 is a float and the three arguments after it are integers; C++ converts between them
// implicitly, so a wrong order would still compile.
inline HRESULT Kaleidoscope(IVexlor& v, const FrameArguments& f, const KaleidoscopeParams& p) {
    return v.Kaleidoscope(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.angle2, p.segmentNum, p.xOffset, p.yOffset, f.bRGB,
                          f.pDevSrc, f.ppDevDst, f.bCopyToHost);
}

inline HRESULT Abstractionism(IVexlor& v, const FrameArguments& f, const AbstractionismParams& p) {
    return v.Abstractionism(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.fParamScale, p.blurRadius, p.quantization, f.bRGB,
                            f.pDevSrc, f.ppDevDst, f.bCopyToHost);
}

inline HRESULT ColorEdge(IVexlor& v, const FrameArguments& f, const ColorEdgeParams& p) {
    return v.ColorEdge(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.blurRadius, f.bRGB, f.pDevSrc, f.ppDevDst,
                       f.bCopyToHost);
}

// Seven int32_t values in a row: the compiler cannot tell them apart, so their order here must
// match the interface's exactly.
inline HRESULT ColorPainting(IVexlor& v, const FrameArguments& f, const ColorPaintingParams& p) {
    return v.ColorPainting(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.blurRadius1, p.blurRadius2, p.blurRadius3,
                           p.blurRadiusColor, p.nContrast1, p.nContrast2, p.adjustLevel, f.bRGB, f.pDevSrc,
                           f.ppDevDst, f.bCopyToHost);
}

// The literal 0 fills nReserved, which the implementation ignores. It must stay, or every later
// argument moves up one place.
inline HRESULT Bloom(IVexlor& v, const FrameArguments& f, const BloomParams& p) {
    return v.Bloom(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.nReferenceWidth, 0, p.pKernelPos, p.pWeight,
                   p.kernelNumber, p.lightNumber, f.pDevSrc, f.ppDevDst, f.bCopyToHost);
}

inline HRESULT Glow(IVexlor& v, const FrameArguments& f, const GlowParams& p) {
    return v.Glow(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.blurRadius, p.fBlendDegree, f.bRGB, f.pDevSrc, f.ppDevDst,
                  f.bCopyToHost);
}

// The three nOri values go before the three nRep values, each group as Y, Cb, Cr, although the
// frame is RGB. The method fixes the format: a frame with bRGB 0 is still run as RGB.
inline HRESULT ReplaceColor_RGB(IVexlor& v, const FrameArguments& f, const ReplaceColorParams& p) {
    return v.ReplaceColor_RGB(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.nOriY, p.nOriCb, p.nOriCr, p.nRepY, p.nRepCb,
                              p.nRepCr, p.nAngleTolerance, f.pDevSrc, f.ppDevDst, f.bCopyToHost);
}

// Takes the same struct as ReplaceColor_RGB; only the method called tells the implementation to
// set bRGB to 0.
inline HRESULT ReplaceColor_YUV(IVexlor& v, const FrameArguments& f, const ReplaceColorParams& p) {
    return v.ReplaceColor_YUV(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.nOriY, p.nOriCb, p.nOriCr, p.nRepY, p.nRepCb,
                              p.nRepCr, p.nAngleTolerance, f.pDevSrc, f.ppDevDst, f.bCopyToHost);
}

// The four zeros are the reserved arguments. f.ppDevDst and f.bCopyToHost are passed for the
// signature's sake: the implementation clears both and writes pDst on every call.
inline HRESULT PencilSketch(IVexlor& v, const FrameArguments& f, const PencilSketchParams& p) {
    return v.PencilSketch(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.blurRadius, p.nEdgeDegree, p.nEdgeIntensity,
                          p.bColor, 0, 0, 0, 0, p.pbyRandomTable, f.pDevSrc, f.ppDevDst, f.bCopyToHost);
}

// Here the first zero stands where PencilSketch takes blurRadius, and four more follow
// nEdgeIntensity. As in PencilSketch, ppDevDst is never filled.
inline HRESULT PencilSketch2(IVexlor& v, const FrameArguments& f, const PencilSketch2Params& p) {
    return v.PencilSketch2(f.nWidth, f.nHeight, f.pSrc, f.pDst, 0, p.nEdgeDegree, p.nEdgeIntensity, 0, 0, 0, 0,
                           p.pbyDstEdge, p.pDstGray, f.pDevSrc, f.ppDevDst, f.bCopyToHost);
}

inline HRESULT Woodcut_RGB(IVexlor& v, const FrameArguments& f, const WoodcutParams& p) {
    return v.Woodcut_RGB(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.fBlurRadius, f.pDevSrc, f.ppDevDst, f.bCopyToHost);
}

inline HRESULT Woodcut_YUV(IVexlor& v, const FrameArguments& f, const WoodcutParams& p) {
    return v.Woodcut_YUV(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.fBlurRadius, f.pDevSrc, f.ppDevDst, f.bCopyToHost);
}

inline HRESULT FishEye_NoInverse(IVexlor& v, const FrameArguments& f, const FishEyeParams& p) {
    return v.FishEye_NoInverse(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.curvature, p.fRadiusRatio, p.CenterX,
                               p.CenterY, f.pDevSrc, f.ppDevDst, f.bCopyToHost);
}

// Shares FishEyeParams with FishEye_NoInverse; the direction is chosen by the method, not by a
// field.
inline HRESULT FishEye_Inverse(IVexlor& v, const FrameArguments& f, const FishEyeParams& p) {
    return v.FishEye_Inverse(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.curvature, p.fRadiusRatio, p.CenterX, p.CenterY,
                             f.pDevSrc, f.ppDevDst, f.bCopyToHost);
}

// The bounds go as top, bottom, right, left, so right comes before left. bRGB splits the region's
// values: four bounds before it, then shape, gradient and inverse flag after it.
inline HRESULT MoonLight(IVexlor& v, const FrameArguments& f, const MoonLightParams& p) {
    const Region& r = p.region;
    return v.MoonLight(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.nDegree, r.nTopBound, r.nBottomBound, r.nRightBound,
                       r.nLeftBound, f.bRGB, r.nRegionShape, r.fGradient, r.bInverse, f.pDevSrc, f.ppDevDst,
                       f.bCopyToHost);
}

inline HRESULT ChinesePainting(IVexlor& v, const FrameArguments& f, const ChinesePaintingParams& p) {
    return v.ChinesePainting(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.blurRadius, f.bRGB, f.pDevSrc, f.ppDevDst,
                             f.bCopyToHost);
}

// Same region order as MoonLight, with blurRadius in the place of nDegree.
inline HRESULT Dreamy(IVexlor& v, const FrameArguments& f, const DreamyParams& p) {
    const Region& r = p.region;
    return v.Dreamy(f.nWidth, f.nHeight, f.pSrc, f.pDst, p.blurRadius, r.nTopBound, r.nBottomBound, r.nRightBound,
                    r.nLeftBound, f.bRGB, r.nRegionShape, r.fGradient, r.bInverse, f.pDevSrc, f.ppDevDst,
                    f.bCopyToHost);
}

}  // namespace vexlor::methods
