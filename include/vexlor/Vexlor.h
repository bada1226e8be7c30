// Vexlor: video effects on the GPU.
//
// A host gets one effect object from GetVexlor, calls one method per effect and frame, and hands
// the object back to ReleaseVexlor. Frames are rows of 32-bit packed pixels (an RGB frame: bytes
// blue, green, red; a YUV frame: bytes V, U, Y), in host memory (pSrc) or already on the device
// (pDevSrc). A method stores the device address of its result through ppDevDst and copies the
// result into pDst when bCopyToHost is 1. Flags count as set only when they are exactly 1.
//
// A result handed out through ppDevDst stays valid until the next method call on the same object
// has finished (which may take it as its pDevSrc), or until the object is released. A device
// frame passed as pDevSrc must hold (nWidth * nHeight / 256 + 1) * 256 pixels; some methods
// process an RGB frame given there in place.
//
// On Windows the library is vexlor.dll (import library vexlor.lib). Its two exports have C
// linkage, the cdecl convention and undecorated names: GetVexlor at ordinal 1, ReleaseVexlor at
// ordinal 2, on 32-bit and 64-bit Windows alike. The methods use the platform's convention for
// member functions, thiscall on 32-bit Windows, and the table of virtual functions has a slot for
// each method, in the order below, then the destructor as MSVC lays it out, its scalar deleting
// destructor (void* (unsigned int flags); flags bit 0 frees the object). Older hosts' declarations with
// `unsigned long` where this header has uint32_t (the packed pixels, nReferenceWidth) describe
// the same interface: `unsigned long` is 32 bits on Windows. Release every object before
// FreeLibrary, and not from within DllMain: the last release joins the library's worker threads.
#ifndef VEXLOR_VEXLOR_H
#define VEXLOR_VEXLOR_H

#include <stdint.h>

#if defined(_WIN32)
#include <windows.h>
#define VEXLOR_API __declspec(dllimport)
#define VEXLOR_CALL __cdecl
#else
#ifndef S_OK
typedef int32_t HRESULT;
#define S_OK ((HRESULT)0)
#define E_FAIL ((HRESULT)0x80004005)
#endif
#define VEXLOR_API __attribute__((visibility("default")))
#define VEXLOR_CALL
#endif
#ifndef VEXLOR_EXPORT
#define VEXLOR_EXPORT VEXLOR_API
#endif

// Every method returns S_OK or E_FAIL. Slot numbers are the positions in the table of virtual
// functions, which hosts rely on.
class IVexlor {
public:
    // 0: separable convolution of a padded frame; pDst always receives the padded frame.
    virtual HRESULT GaussianBlur(const uint32_t* pSrc, uint32_t* pDst, int32_t nHeight, int32_t nWidth,
                                 int32_t radius, const int32_t* pGaussianMask, const int32_t* pMaskSumWidth,
                                 const int32_t* pMaskSumHeight, uint32_t* pDevSrc, uint32_t** ppDevDst,
                                 uint8_t bCopyToHost) = 0;
    // 1
    virtual HRESULT RadialBlur(const uint32_t* pSrc, uint32_t* pDst, int32_t nHeight, int32_t nWidth,
                               int32_t degree, const int32_t* pScaleTableX, const int32_t* pScaleTableY,
                               const int32_t* pOffsetTableY, int32_t nTableLength, uint32_t* pDevSrc,
                               uint32_t** ppDevDst, uint8_t bCopyToHost) = 0;
    // 2: pRayTableX and pRayTableY hold 64 entries each.
    virtual HRESULT LightRay(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t degree,
                             float fCenterX, float fCenterY, const int32_t* pRayTableX, const int32_t* pRayTableY,
                             uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) = 0;
    // 3
    virtual HRESULT PenInk(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float fBlackLevel,
                           uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) = 0;
    // 4
    virtual HRESULT Kaleidoscope(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float angle2,
                                 int32_t segmentNum, int32_t xOffset, int32_t yOffset, uint8_t bRGB,
                                 uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) = 0;
    // 5
    virtual HRESULT Abstractionism(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                                   float fParamScale, int32_t blurRadius, int32_t quantization, uint8_t bRGB,
                                   uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) = 0;
    // 6
    virtual HRESULT ColorEdge(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                              int32_t blurRadius, uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst,
                              uint8_t bCopyToHost) = 0;
    // 7
    virtual HRESULT ColorPainting(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                                  int32_t blurRadius1, int32_t blurRadius2, int32_t blurRadius3,
                                  int32_t blurRadiusColor, int32_t nContrast1, int32_t nContrast2,
                                  int32_t adjustLevel, uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst,
                                  uint8_t bCopyToHost) = 0;
    // 8: pKernelPos holds kernelNumber * lightNumber pairs of ints, pWeight kernelNumber floats.
    virtual HRESULT Bloom(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                          uint32_t nReferenceWidth, int32_t nReserved, const int32_t* pKernelPos,
                          const float* pWeight, uint8_t kernelNumber, uint16_t lightNumber, uint32_t* pDevSrc,
                          uint32_t** ppDevDst, uint8_t bCopyToHost) = 0;
    // 9: the device frame given as pDevSrc receives the blurred frame.
    virtual HRESULT Glow(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
                         float fBlendDegree, uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst,
                         uint8_t bCopyToHost) = 0;
    // 10: RGB frames.
    virtual HRESULT ReplaceColor_RGB(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                                     int32_t nOriY, int32_t nOriCb, int32_t nOriCr, int32_t nRepY, int32_t nRepCb,
                                     int32_t nRepCr, int32_t nAngleTolerance, uint32_t* pDevSrc,
                                     uint32_t** ppDevDst, uint8_t bCopyToHost) = 0;
    // 11: YUV frames.
    virtual HRESULT ReplaceColor_YUV(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                                     int32_t nOriY, int32_t nOriCb, int32_t nOriCr, int32_t nRepY, int32_t nRepCb,
                                     int32_t nRepCr, int32_t nAngleTolerance, uint32_t* pDevSrc,
                                     uint32_t** ppDevDst, uint8_t bCopyToHost) = 0;
    // 12: RGB frames; pDst always receives the result, nothing is stored through ppDevDst.
    virtual HRESULT PencilSketch(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                                 int32_t blurRadius, int32_t nEdgeDegree, int32_t nEdgeIntensity, uint8_t bColor,
                                 int32_t nReserved1, int32_t nReserved2, int32_t nReserved3, int32_t nReserved4,
                                 const uint8_t* pbyRandomTable, uint32_t* pDevSrc, uint32_t** ppDevDst,
                                 uint8_t bCopyToHost) = 0;
    // 13: RGB frames; the three host outputs are always written, nothing is stored through ppDevDst.
    virtual HRESULT PencilSketch2(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                                  int32_t nReserved1, int32_t nEdgeDegree, int32_t nEdgeIntensity,
                                  int32_t nReserved2, int32_t nReserved3, int32_t nReserved4, int32_t nReserved5,
                                  uint8_t* pbyDstEdge, uint32_t* pDstGray, uint32_t* pDevSrc, uint32_t** ppDevDst,
                                  uint8_t bCopyToHost) = 0;
    // 14: RGB frames.
    virtual HRESULT Woodcut_RGB(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                                float fBlurRadius, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) = 0;
    // 15: YUV frames.
    virtual HRESULT Woodcut_YUV(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                                float fBlurRadius, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) = 0;
    // 16
    virtual HRESULT FishEye_NoInverse(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                                      float curvature, float fRadiusRatio, int32_t CenterX, int32_t CenterY,
                                      uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) = 0;
    // 17
    virtual HRESULT FishEye_Inverse(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                                    float curvature, float fRadiusRatio, int32_t CenterX, int32_t CenterY,
                                    uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) = 0;
    // 18: the region is rows nTopBound..nBottomBound-1 and columns nLeftBound..nRightBound-1.
    virtual HRESULT MoonLight(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t nDegree,
                              int32_t nTopBound, int32_t nBottomBound, int32_t nRightBound, int32_t nLeftBound,
                              uint8_t bRGB, int32_t nRegionShape, float fGradient, uint8_t bInverse,
                              uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) = 0;
    // 19
    virtual HRESULT ChinesePainting(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                                    int32_t blurRadius, uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst,
                                    uint8_t bCopyToHost) = 0;
    // 20: the region is rows nTopBound..nBottomBound-1 and columns nLeftBound..nRightBound-1.
    virtual HRESULT Dreamy(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
                           int32_t nTopBound, int32_t nBottomBound, int32_t nRightBound, int32_t nLeftBound,
                           uint8_t bRGB, int32_t nRegionShape, float fGradient, uint8_t bInverse,
                           uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) = 0;
#if defined(_WIN32) && !defined(_MSC_VER)
    // The last slot: releases the object and every device buffer it holds. A compiler of the GCC
    // family gives a virtual destructor two slots where MSVC gives it one, so the slot is declared
    // as MSVC's: the object is destroyed, freed as well when bit 0 of flags is set, and its
    // address returned. Hosts call ReleaseVexlor.
    virtual void* ScalarDeletingDestructor(unsigned int flags) = 0;

protected:
    ~IVexlor() {}
#else
    // The last slot: releases the object and every device buffer it holds.
    virtual ~IVexlor() {}
#endif
};

extern "C" {
// Creates an effect object; null when it cannot be allocated. The argument is not used.
VEXLOR_EXPORT IVexlor* VEXLOR_CALL GetVexlor(int32_t nReserved);
// Destroys an object made by GetVexlor through its destructor's slot; null is ignored. Always returns 0.
VEXLOR_EXPORT int32_t VEXLOR_CALL ReleaseVexlor(IVexlor* pVexlor);
}

#endif
