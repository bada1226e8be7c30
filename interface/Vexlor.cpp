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

}  // namespace vexlor
