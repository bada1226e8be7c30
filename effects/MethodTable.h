// The methods of IVexlor, in slot order: the one place that lists them. Each line gives a method's
// name, its parameters struct (effects/Params.h, which also says the colour model its effect works
// in), the command that runs it in the tool, the plug-ins and the Python module (whose options are
// options/commands/<command>.cpp), what it writes to the host, what it does with a caller's
// device frame, the frames it takes, and its arguments in the public header's order. Everything
// that goes through every method derives from this table: the interface's overrides
// (interface/Vexlor.h), the effect declarations (effects/Effects.h), the calls with a parameters
// struct (interface/Methods.h), the calls as data of the fuzz target and the tests, the checksum,
// timing and path suites. The table is the macro alone, which includes nothing, so that a kernel
// module sees nothing of the public header (nor of windows.h); effects/MethodTraits.h makes its
// lines into types and data.
//
// An argument is one of the frame's (Width, Height, Src, Dst, Rgb: the bRGB flag), a field of the
// parameters struct (F(member), R(member) for a member of its region), or Reserved<T>, which a
// method ignores and a host passes as 0. Every method ends with pDevSrc, ppDevDst and bCopyToHost,
// which the table does not repeat.
#pragma once

// clang-format off
#define VEXLOR_METHODS(METHOD)                                                                                         \
    METHOD(GaussianBlur, GaussianBlurParams, gaussianblur, kPaddedFrame, kRead, kRgb,                                  \
           Src, Dst, Height, Width, F(radius), F(pGaussianMask), F(pMaskSumWidth), F(pMaskSumHeight))                  \
    METHOD(RadialBlur, RadialBlurParams, radialblur, kOnRequest, kRead, kRgb,                                          \
           Src, Dst, Height, Width, F(degree), F(pScaleTableX), F(pScaleTableY), F(pOffsetTableY), F(nTableLength))    \
    METHOD(LightRay, LightRayParams, lightray, kOnRequest, kRead, kByFlag,                                             \
           Width, Height, Src, Dst, F(degree), F(fCenterX), F(fCenterY), F(pRayTableX), F(pRayTableY), Rgb)            \
    METHOD(PenInk, PenInkParams, penink, kOnRequest, kRgbWorkBuffer, kByFlag,                                          \
           Width, Height, Src, Dst, F(fBlackLevel), Rgb)                                                               \
    METHOD(Kaleidoscope, KaleidoscopeParams, kaleidoscope, kOnRequest, kRead, kByFlag,                                 \
           Width, Height, Src, Dst, F(angle2), F(segmentNum), F(xOffset), F(yOffset), Rgb)                             \
    METHOD(Abstractionism, AbstractionismParams, abstract, kOnRequest, kRgbInPlace, kByFlag,                           \
           Width, Height, Src, Dst, F(fParamScale), F(blurRadius), F(quantization), Rgb)                               \
    METHOD(ColorEdge, ColorEdgeParams, coloredge, kOnRequest, kRgbInPlace, kByFlag,                                    \
           Width, Height, Src, Dst, F(blurRadius), Rgb)                                                                \
    METHOD(ColorPainting, ColorPaintingParams, colorpainting, kOnRequest, kRgbInPlace, kByFlag,                        \
           Width, Height, Src, Dst, F(blurRadius1), F(blurRadius2), F(blurRadius3), F(blurRadiusColor),                \
           F(nContrast1), F(nContrast2), F(adjustLevel), Rgb)                                                          \
    METHOD(Bloom, BloomParams, bloom, kOnRequest, kRead, kRgb,                                                         \
           Width, Height, Src, Dst, F(nReferenceWidth), Reserved<int32_t>, F(pKernelPos), F(pWeight),                  \
           F(kernelNumber), F(lightNumber))                                                                            \
    METHOD(Glow, GlowParams, glow, kOnRequest, kWorkBuffer, kByFlag,                                                   \
           Width, Height, Src, Dst, F(blurRadius), F(fBlendDegree), Rgb)                                               \
    METHOD(ReplaceColor_RGB, ReplaceColorParams, replacecolor, kOnRequest, kRead, kRgb,                                \
           Width, Height, Src, Dst, F(nOriY), F(nOriCb), F(nOriCr), F(nRepY), F(nRepCb), F(nRepCr),                    \
           F(nAngleTolerance))                                                                                         \
    METHOD(ReplaceColor_YUV, ReplaceColorParams, replacecolor, kOnRequest, kRead, kYuv,                                \
           Width, Height, Src, Dst, F(nOriY), F(nOriCb), F(nOriCr), F(nRepY), F(nRepCb), F(nRepCr),                    \
           F(nAngleTolerance))                                                                                         \
    METHOD(PencilSketch, PencilSketchParams, pencilsketch, kAlways, kRead, kRgb,                                       \
           Width, Height, Src, Dst, F(blurRadius), F(nEdgeDegree), F(nEdgeIntensity), F(bColor), Reserved<int32_t>,    \
           Reserved<int32_t>, Reserved<int32_t>, Reserved<int32_t>, F(pbyRandomTable))                                 \
    METHOD(PencilSketch2, PencilSketch2Params, pencilsketch2, kLayers, kRead, kRgb,                                    \
           Width, Height, Src, Dst, Reserved<int32_t>, F(nEdgeDegree), F(nEdgeIntensity), Reserved<int32_t>,           \
           Reserved<int32_t>, Reserved<int32_t>, Reserved<int32_t>, F(pbyDstEdge), F(pDstGray))                        \
    METHOD(Woodcut_RGB, WoodcutParams, woodcut, kOnRequest, kRead, kRgb,                                               \
           Width, Height, Src, Dst, F(fBlurRadius))                                                                    \
    METHOD(Woodcut_YUV, WoodcutParams, woodcut, kOnRequest, kRead, kYuv,                                               \
           Width, Height, Src, Dst, F(fBlurRadius))                                                                    \
    METHOD(FishEye_NoInverse, FishEyeParams, fisheye, kOnRequest, kRead, kRgb,                                         \
           Width, Height, Src, Dst, F(curvature), F(fRadiusRatio), F(CenterX), F(CenterY))                             \
    METHOD(FishEye_Inverse, FishEyeParams, fisheye, kOnRequest, kRead, kRgb,                                           \
           Width, Height, Src, Dst, F(curvature), F(fRadiusRatio), F(CenterX), F(CenterY))                             \
    METHOD(MoonLight, MoonLightParams, moonlight, kOnRequest, kRead, kByFlag,                                          \
           Width, Height, Src, Dst, F(nDegree), R(nTopBound), R(nBottomBound), R(nRightBound), R(nLeftBound), Rgb,     \
           R(nRegionShape), R(fGradient), R(bInverse))                                                                 \
    METHOD(ChinesePainting, ChinesePaintingParams, chinesepainting, kOnRequest, kRgbInPlace, kByFlag,                  \
           Width, Height, Src, Dst, F(blurRadius), Rgb)                                                                \
    METHOD(Dreamy, DreamyParams, dreamy, kOnRequest, kRead, kByFlag,                                                   \
           Width, Height, Src, Dst, F(blurRadius), R(nTopBound), R(nBottomBound), R(nRightBound), R(nLeftBound), Rgb,  \
           R(nRegionShape), R(fGradient), R(bInverse))
// clang-format on
