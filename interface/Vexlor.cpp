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

HRESULT Vexlor::PenInk(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float fBlackLevel,
                       uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    return frame_.Run(StandardFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, ppDevDst, bCopyToHost),
                      [&](Scratch& scratch, uint32_t** result) {
                          return effects::PenInk(scratch, nWidth, nHeight, pSrc, pDst, fBlackLevel, bRGB, pDevSrc,
                                                 result, bCopyToHost);
                      });
}

HRESULT Vexlor::Abstractionism(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                               float fParamScale, int32_t blurRadius, int32_t quantization, uint8_t bRGB,
                               uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    return frame_.Run(StandardFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, ppDevDst, bCopyToHost),
                      [&](Scratch& scratch, uint32_t** result) {
                          return effects::Abstractionism(scratch, nWidth, nHeight, pSrc, pDst, fParamScale,
                                                         blurRadius, quantization, bRGB, pDevSrc, result,
                                                         bCopyToHost);
                      });
}

HRESULT Vexlor::ColorEdge(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
                          uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    return frame_.Run(StandardFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, ppDevDst, bCopyToHost),
                      [&](Scratch& scratch, uint32_t** result) {
                          return effects::ColorEdge(scratch, nWidth, nHeight, pSrc, pDst, blurRadius, bRGB, pDevSrc,
                                                    result, bCopyToHost);
                      });
}

HRESULT Vexlor::ColorPainting(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                              int32_t blurRadius1, int32_t blurRadius2, int32_t blurRadius3, int32_t blurRadiusColor,
                              int32_t nContrast1, int32_t nContrast2, int32_t adjustLevel, uint8_t bRGB,
                              uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    return frame_.Run(StandardFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, ppDevDst, bCopyToHost),
                      [&](Scratch& scratch, uint32_t** result) {
                          return effects::ColorPainting(scratch, nWidth, nHeight, pSrc, pDst, blurRadius1,
                                                        blurRadius2, blurRadius3, blurRadiusColor, nContrast1,
                                                        nContrast2, adjustLevel, bRGB, pDevSrc, result, bCopyToHost);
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

HRESULT Vexlor::PencilSketch(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
                             int32_t nEdgeDegree, int32_t nEdgeIntensity, uint8_t bColor, int32_t, int32_t, int32_t,
                             int32_t, const uint8_t* pbyRandomTable, uint32_t* pDevSrc, uint32_t**, uint8_t) {
    const FrameCall call = HostOnlyFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, ScratchBytes(nWidth, nHeight));
    return frame_.Run(call, [&](Scratch& scratch, uint32_t**) {
        return effects::PencilSketch(scratch, nWidth, nHeight, pSrc, pDst, blurRadius, nEdgeDegree, nEdgeIntensity,
                                     bColor, pbyRandomTable, pDevSrc);
    });
}

HRESULT Vexlor::PencilSketch2(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t,
                              int32_t nEdgeDegree, int32_t nEdgeIntensity, int32_t, int32_t, int32_t, int32_t,
                              uint8_t* pbyDstEdge, uint32_t* pDstGray, uint32_t* pDevSrc, uint32_t**, uint8_t) {
    const FrameCall call = HostOnlyFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, ScratchBytes(nWidth, nHeight));
    return frame_.Run(call, [&](Scratch& scratch, uint32_t**) {
        return effects::PencilSketch2(scratch, nWidth, nHeight, pSrc, pDst, nEdgeDegree, nEdgeIntensity, pbyDstEdge,
                                      pDstGray, pDevSrc);
    });
}

HRESULT Vexlor::Woodcut_RGB(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float fBlurRadius,
                            uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    return frame_.Run(StandardFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, ppDevDst, bCopyToHost),
                      [&](Scratch& scratch, uint32_t** result) {
                          return effects::Woodcut_RGB(scratch, nWidth, nHeight, pSrc, pDst, fBlurRadius, pDevSrc,
                                                      result, bCopyToHost);
                      });
}

HRESULT Vexlor::Woodcut_YUV(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float fBlurRadius,
                            uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) {
    return frame_.Run(StandardFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, ppDevDst, bCopyToHost),
                      [&](Scratch& scratch, uint32_t** result) {
                          return effects::Woodcut_YUV(scratch, nWidth, nHeight, pSrc, pDst, fBlurRadius, pDevSrc,
                                                      result, bCopyToHost);
                      });
}

HRESULT Vexlor::ChinesePainting(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                                int32_t blurRadius, uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst,
                                uint8_t bCopyToHost) {
    return frame_.Run(StandardFrame(nWidth, nHeight, pSrc, pDst, pDevSrc, ppDevDst, bCopyToHost),
                      [&](Scratch& scratch, uint32_t** result) {
                          return effects::ChinesePainting(scratch, nWidth, nHeight, pSrc, pDst, blurRadius, bRGB,
                                                          pDevSrc, result, bCopyToHost);
                      });
}

}  // namespace vexlor
