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
bool PenInk(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float fBlackLevel,
            uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost);
bool Kaleidoscope(EffectCall& call, const KaleidoscopeParams& p);
bool Abstractionism(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                    float fParamScale, int32_t blurRadius, int32_t quantization, uint8_t bRGB, uint32_t* pDevSrc,
                    uint32_t** ppDevDst, uint8_t bCopyToHost);
bool ColorEdge(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
               int32_t blurRadius, uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost);
bool ColorPainting(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                   int32_t blurRadius1, int32_t blurRadius2, int32_t blurRadius3, int32_t blurRadiusColor,
                   int32_t nContrast1, int32_t nContrast2, int32_t adjustLevel, uint8_t bRGB, uint32_t* pDevSrc,
                   uint32_t** ppDevDst, uint8_t bCopyToHost);
bool Bloom(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
           uint32_t nReferenceWidth, int32_t nReserved, const int32_t* pKernelPos, const float* pWeight,
           uint8_t kernelNumber, uint16_t lightNumber, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost);
bool Glow(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
          float fBlendDegree, uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost);
bool ReplaceColor_RGB(EffectCall& call, const ReplaceColorParams& p);
bool ReplaceColor_YUV(EffectCall& call, const ReplaceColorParams& p);
bool PencilSketch(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                  int32_t blurRadius, int32_t nEdgeDegree, int32_t nEdgeIntensity, uint8_t bColor,
                  const uint8_t* pbyRandomTable, uint32_t* pDevSrc);
bool PencilSketch2(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                   int32_t nEdgeDegree, int32_t nEdgeIntensity, uint8_t* pbyDstEdge, uint32_t* pDstGray,
                   uint32_t* pDevSrc);
bool Woodcut_RGB(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                 float fBlurRadius, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost);
bool Woodcut_YUV(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                 float fBlurRadius, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost);
bool FishEye_NoInverse(EffectCall& call, const FishEyeParams& p);
bool FishEye_Inverse(EffectCall& call, const FishEyeParams& p);
bool MoonLight(EffectCall& call, const MoonLightParams& p);
bool ChinesePainting(Scratch& scratch, int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                     int32_t blurRadius, uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost);
bool Dreamy(EffectCall& call, const DreamyParams& p);

}  // namespace vexlor::effects
