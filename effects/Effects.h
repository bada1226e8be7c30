// The effect pipelines, one per interface method. Each takes the call's scratch buffers and the
// method's own parameters in the method's order, and reports success. The call frame has taken
// the process-wide lock, checked the frame and allocated the scratch buffers; ppDevDst is never
// null here.
#pragma once

#include <cstdint>

#include "effects/Params.h"
#include "frame/EffectCall.h"
#include "frame/Pipeline.h"

namespace vexlor::effects {

bool GaussianBlur(Scratch& scratch, const uint32_t* pSrc, uint32_t* pDst, int32_t nHeight, int32_t nWidth,
                  int32_t radius, const int32_t* pGaussianMask, const int32_t* pMaskSumWidth,
                  const int32_t* pMaskSumHeight, uint32_t* pDevSrc);
bool RadialBlur(Scratch& scratch, const uint32_t* pSrc, uint32_t* pDst, int32_t nHeight, int32_t nWidth,
                int32_t degree, const int32_t* pScaleTableX, const int32_t* pScaleTableY,
                const int32_t* pOffsetTableY, int32_t nTableLength, uint32_t* pDevSrc, uint32_t** ppDevDst,
                uint8_t bCopyToHost);
bool LightRay(EffectCall& call, const LightRayParams& p);
bool PenInk(EffectCall& call, const PenInkParams& p);
bool Kaleidoscope(EffectCall& call, const KaleidoscopeParams& p);
bool Abstractionism(EffectCall& call, const AbstractionismParams& p);
bool ColorEdge(EffectCall& call, const ColorEdgeParams& p);
bool ColorPainting(EffectCall& call, const ColorPaintingParams& p);
bool Bloom(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
           uint32_t nReferenceWidth, int32_t nReserved, const int32_t* pKernelPos, const float* pWeight,
           uint8_t kernelNumber, uint16_t lightNumber, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost);
bool Glow(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
          float fBlendDegree, uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost);
bool ReplaceColor_RGB(EffectCall& call, const ReplaceColorParams& p);
bool ReplaceColor_YUV(EffectCall& call, const ReplaceColorParams& p);
bool PencilSketch(EffectCall& call, const PencilSketchParams& p);
bool PencilSketch2(EffectCall& call, const PencilSketch2Params& p);
bool Woodcut_RGB(EffectCall& call, const WoodcutParams& p);
bool Woodcut_YUV(EffectCall& call, const WoodcutParams& p);
bool FishEye_NoInverse(EffectCall& call, const FishEyeParams& p);
bool FishEye_Inverse(EffectCall& call, const FishEyeParams& p);
bool MoonLight(EffectCall& call, const MoonLightParams& p);
bool ChinesePainting(EffectCall& call, const ChinesePaintingParams& p);
bool Dreamy(EffectCall& call, const DreamyParams& p);

}  // namespace vexlor::effects
