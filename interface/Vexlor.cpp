#include "interface/Vexlor.h"

#include "effects/Effects.h"

namespace vexlor {
namespace {

// The frame of a method of the standard scratch size, which writes pDst only on request.
FrameCall StandardFrame(int32_t nWidth, int32_t nHeight, const void* pSrc, const void* pDst, const uint32_t* pDevSrc,
                        uint32_t** ppDevDst, uint8_t bCopyToHost) {
    return {nWidth, nHeight, pSrc, pDst, pDevSrc, ppDevDst, bCopyToHost, ScratchBytes(nWidth, nHeight)};
}

// The frame of a method that writes pDst on every call and hands nothing out.
FrameCall HostOnlyFrame(int32_t nWidth, int32_t nHeight, const void* pSrc, const void* pDst, const uint32_t* pDevSrc,
                        int64_t scratchBytes) {
    return {nWidth, nHeight, pSrc, pDst, pDevSrc, nullptr, 0, scratchBytes, true};
}

}  // namespace

HRESULT Vexlor::GaussianBlur(const uint32_t* pSrc, uint32_t* pDst, int32_t nHeight, int32_t nWidth, int32_t radius,
                             const int32_t* pGaussianMask, const int32_t* pMaskSumWidth,
                             const int32_t* pMaskSumHeight, uint32_t* pDevSrc, uint32_t**, uint8_t) {
    const FrameCall call = HostOnlyFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, PaddedScratchBytes(nWidth, nHeight, radius));
    return frame_.Run(call, [&](Scratch& scratch, uint32_t**) {
        return effects::GaussianBlur(scratch, pSrc, pDst, nHeight, nWidth, radius, pGaussianMask, pMaskSumWidth,
                                     pMaskSumHeight, pDevSrc);
    });
}

HRESULT Vexlor::RadialBlur(const uint32_t* pSrc, uint32_t* pDst, int32_t nHeight, int32_t nWidth, int32_t degree,
                           const int32_t* pScaleTableX, const int32_t* pScaleTableY, const int32_t* pOffsetTableY,
                           int32_t nTableLength, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    return frame_.Run(StandardFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, ppDevDst, bCopyToHost),
                      [&](Scratch& scratch, uint32_t** result) {
                          return effects::RadialBlur(scratch, pSrc, pDst, nHeight, nWidth, degree, pScaleTableX,
                                                     pScaleTableY, pOffsetTableY, nTableLength, pDevSrc, result,
                                                     bCopyToHost);
                      });
}

HRESULT Vexlor::Kaleidoscope(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float angle2,
                             int32_t segmentNum, int32_t xOffset, int32_t yOffset, uint8_t bRGB, uint32_t* pDevSrc,
                             uint32_t** ppDevDst, uint8_t bCopyToHost) {
    return frame_.Run(StandardFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, ppDevDst, bCopyToHost),
                      [&](Scratch& scratch, uint32_t** result) {
                          return effects::Kaleidoscope(scratch, nWidth, nHeight, pSrc, pDst, angle2, segmentNum,
                                                       xOffset, yOffset, bRGB, pDevSrc, result, bCopyToHost);
                      });
}

HRESULT Vexlor::Bloom(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, uint32_t nReferenceWidth,
                      int32_t nReserved, const int32_t* pKernelPos, const float* pWeight, uint8_t kernelNumber,
                      uint16_t lightNumber, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    return frame_.Run(StandardFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, ppDevDst, bCopyToHost),
                      [&](Scratch& scratch, uint32_t** result) {
                          return effects::Bloom(scratch, nWidth, nHeight, pSrc, pDst, nReferenceWidth, nReserved,
                                                pKernelPos, pWeight, kernelNumber, lightNumber, pDevSrc, result,
                                                bCopyToHost);
                      });
}

HRESULT Vexlor::Glow(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
                     float fBlendDegree, uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    return frame_.Run(StandardFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, ppDevDst, bCopyToHost),
                      [&](Scratch& scratch, uint32_t** result) {
                          return effects::Glow(scratch, nWidth, nHeight, pSrc, pDst, blurRadius, fBlendDegree, bRGB,
                                               pDevSrc, result, bCopyToHost);
                      });
}

HRESULT Vexlor::ReplaceColor_RGB(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t nOriY,
                                 int32_t nOriCb, int32_t nOriCr, int32_t nRepY, int32_t nRepCb, int32_t nRepCr,
                                 int32_t nAngleTolerance, uint32_t* pDevSrc, uint32_t** ppDevDst,
                                 uint8_t bCopyToHost) {
    return frame_.Run(StandardFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, ppDevDst, bCopyToHost),
                      [&](Scratch& scratch, uint32_t** result) {
                          return effects::ReplaceColor_RGB(scratch, nWidth, nHeight, pSrc, pDst, nOriY, nOriCb,
                                                           nOriCr, nRepY, nRepCb, nRepCr, nAngleTolerance, pDevSrc,
                                                           result, bCopyToHost);
                      });
}

HRESULT Vexlor::ReplaceColor_YUV(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t nOriY,
                                 int32_t nOriCb, int32_t nOriCr, int32_t nRepY, int32_t nRepCb, int32_t nRepCr,
                                 int32_t nAngleTolerance, uint32_t* pDevSrc, uint32_t** ppDevDst,
                                 uint8_t bCopyToHost) {
    return frame_.Run(StandardFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, ppDevDst, bCopyToHost),
                      [&](Scratch& scratch, uint32_t** result) {
                          return effects::ReplaceColor_YUV(scratch, nWidth, nHeight, pSrc, pDst, nOriY, nOriCb,
                                                           nOriCr, nRepY, nRepCb, nRepCr, nAngleTolerance, pDevSrc,
                                                           result, bCopyToHost);
                      });
}

HRESULT Vexlor::FishEye_NoInverse(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                                  float curvature, float fRadiusRatio, int32_t CenterX, int32_t CenterY,
                                  uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    return frame_.Run(StandardFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, ppDevDst, bCopyToHost),
                      [&](Scratch& scratch, uint32_t** result) {
                          return effects::FishEye_NoInverse(scratch, nWidth, nHeight, pSrc, pDst, curvature,
                                                            fRadiusRatio, CenterX, CenterY, pDevSrc, result,
                                                            bCopyToHost);
                      });
}

HRESULT Vexlor::FishEye_Inverse(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float curvature,
                                float fRadiusRatio, int32_t CenterX, int32_t CenterY, uint32_t* pDevSrc,
                                uint32_t** ppDevDst, uint8_t bCopyToHost) {
    return frame_.Run(StandardFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, ppDevDst, bCopyToHost),
                      [&](Scratch& scratch, uint32_t** result) {
                          return effects::FishEye_Inverse(scratch, nWidth, nHeight, pSrc, pDst, curvature,
                                                          fRadiusRatio, CenterX, CenterY, pDevSrc, result,
                                                          bCopyToHost);
                      });
}

}  // namespace vexlor
