// The one implementation of IVexlor: every method runs its effect pipeline in the call frame.
#pragma once

#include "interface/CallFrame.h"
#include "vexlor/Vexlor.h"

namespace vexlor {

class Vexlor final : public IVexlor {
public:
    HRESULT GaussianBlur(const uint32_t* pSrc, uint32_t* pDst, int32_t nHeight, int32_t nWidth, int32_t radius,
                         const int32_t* pGaussianMask, const int32_t* pMaskSumWidth, const int32_t* pMaskSumHeight,
                         uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override;
    HRESULT RadialBlur(const uint32_t* pSrc, uint32_t* pDst, int32_t nHeight, int32_t nWidth, int32_t degree,
                       const int32_t* pScaleTableX, const int32_t* pScaleTableY, const int32_t* pOffsetTableY,
                       int32_t nTableLength, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override;
    HRESULT LightRay(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t degree,
                     float fCenterX, float fCenterY, const int32_t* pRayTableX, const int32_t* pRayTableY,
                     uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override;
    HRESULT PenInk(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float fBlackLevel,
                   uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override;
    HRESULT Kaleidoscope(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float angle2,
                         int32_t segmentNum, int32_t xOffset, int32_t yOffset, uint8_t bRGB, uint32_t* pDevSrc,
                         uint32_t** ppDevDst, uint8_t bCopyToHost) override;
    HRESULT Abstractionism(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float fParamScale,
                           int32_t blurRadius, int32_t quantization, uint8_t bRGB, uint32_t* pDevSrc,
                           uint32_t** ppDevDst, uint8_t bCopyToHost) override;
    HRESULT ColorEdge(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
                      uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override;
    HRESULT ColorPainting(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius1,
                          int32_t blurRadius2, int32_t blurRadius3, int32_t blurRadiusColor, int32_t nContrast1,
                          int32_t nContrast2, int32_t adjustLevel, uint8_t bRGB, uint32_t* pDevSrc,
                          uint32_t** ppDevDst, uint8_t bCopyToHost) override;
    HRESULT Bloom(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, uint32_t nReferenceWidth,
                  int32_t nReserved, const int32_t* pKernelPos, const float* pWeight, uint8_t kernelNumber,
                  uint16_t lightNumber, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override;
    HRESULT Glow(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
                 float fBlendDegree, uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst,
                 uint8_t bCopyToHost) override;
    HRESULT ReplaceColor_RGB(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t nOriY,
                             int32_t nOriCb, int32_t nOriCr, int32_t nRepY, int32_t nRepCb, int32_t nRepCr,
                             int32_t nAngleTolerance, uint32_t* pDevSrc, uint32_t** ppDevDst,
                             uint8_t bCopyToHost) override;
    HRESULT ReplaceColor_YUV(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t nOriY,
                             int32_t nOriCb, int32_t nOriCr, int32_t nRepY, int32_t nRepCb, int32_t nRepCr,
                             int32_t nAngleTolerance, uint32_t* pDevSrc, uint32_t** ppDevDst,
                             uint8_t bCopyToHost) override;
    HRESULT PencilSketch(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
                         int32_t nEdgeDegree, int32_t nEdgeIntensity, uint8_t bColor, int32_t nReserved1,
                         int32_t nReserved2, int32_t nReserved3, int32_t nReserved4, const uint8_t* pbyRandomTable,
                         uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override;
    HRESULT PencilSketch2(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t nReserved1,
                          int32_t nEdgeDegree, int32_t nEdgeIntensity, int32_t nReserved2, int32_t nReserved3,
                          int32_t nReserved4, int32_t nReserved5, uint8_t* pbyDstEdge, uint32_t* pDstGray,
                          uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override;
    HRESULT Woodcut_RGB(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float fBlurRadius,
                        uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override;
    HRESULT Woodcut_YUV(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float fBlurRadius,
                        uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override;
    HRESULT FishEye_NoInverse(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float curvature,
                              float fRadiusRatio, int32_t CenterX, int32_t CenterY, uint32_t* pDevSrc,
                              uint32_t** ppDevDst, uint8_t bCopyToHost) override;
    HRESULT FishEye_Inverse(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float curvature,
                            float fRadiusRatio, int32_t CenterX, int32_t CenterY, uint32_t* pDevSrc,
                            uint32_t** ppDevDst, uint8_t bCopyToHost) override;
    HRESULT MoonLight(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t nDegree,
                      int32_t nTopBound, int32_t nBottomBound, int32_t nRightBound, int32_t nLeftBound, uint8_t bRGB,
                      int32_t nRegionShape, float fGradient, uint8_t bInverse, uint32_t* pDevSrc,
                      uint32_t** ppDevDst, uint8_t bCopyToHost) override;
    HRESULT ChinesePainting(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
                            uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override;
    HRESULT Dreamy(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
                   int32_t nTopBound, int32_t nBottomBound, int32_t nRightBound, int32_t nLeftBound, uint8_t bRGB,
                   int32_t nRegionShape, float fGradient, uint8_t bInverse, uint32_t* pDevSrc, uint32_t** ppDevDst,
                   uint8_t bCopyToHost) override;

#if defined(_WIN32) && !defined(_MSC_VER)
    void* ScalarDeletingDestructor(unsigned int flags) override;
#endif

private:
    // First, so that it goes last: the object's buffers are released before the workers stop.
    device::BackendUser backendUser_;
    CallFrame frame_;
};

}  // namespace vexlor
