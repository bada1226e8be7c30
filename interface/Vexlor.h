// The one implementation of IVexlor: every method runs its effect pipeline in the call frame.
#pragma once

#include "effects/Effects.h"
#include "interface/CallFrame.h"
#include "vexlor/Vexlor.h"

namespace vexlor {

// Each override sorts its flat argument list into a FrameArguments and a parameters struct, then
// goes through Run or RunWritingHost to the one CallFrame of the object. The struct's type must
// match the effect's, or the template does not compile, and it also supplies the colour model. A
// device frame handed out by one method can be the pDevSrc of the next, whichever that is, as the
// call frame lets go of it only after the effect has run. Table slots follow IVexlor, not the
// order of declarations here.
class Vexlor final : public IVexlor {
public:
    // Slot 0, the one method whose input frame is padded by the radius. The parameters have height
    // before width, while FrameArguments takes width first, so the two are exchanged on the way
    // in.
    HRESULT GaussianBlur(const uint32_t* pSrc, uint32_t* pDst, int32_t nHeight, int32_t nWidth, int32_t radius,
                         const int32_t* pGaussianMask, const int32_t* pMaskSumWidth, const int32_t* pMaskSumHeight,
                         uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override {
        // For 100 x 50 and radius 5 the sides become (110 / 16 + 1) * 16 = 112 and (60 / 16 + 1) *
        // 16 = 64, which gives 112 * 64 * 4 = 28672 bytes and 7168 input pixels.
        const int64_t paddedBytes = PaddedScratchBytes(nWidth, nHeight, radius);
        // A negative radius arrives as -1 bytes and an oversized frame as INT64_MAX. Both are
        // passed on as they are, because CallFrame::Accepts turns them into E_FAIL before anything
        // is allocated.
        return RunWritingHost({nWidth, nHeight, pSrc, pDst, 1, pDevSrc, ppDevDst, bCopyToHost}, paddedBytes,
                              paddedBytes < 0 ? 0 : paddedBytes / 4,
                              GaussianBlurParams{radius, pGaussianMask, pMaskSumWidth, pMaskSumHeight},
                              effects::GaussianBlur);
    }
    // Height before width, as in GaussianBlur, but the result can stay on the device, so this goes
    // through Run.
    HRESULT RadialBlur(const uint32_t* pSrc, uint32_t* pDst, int32_t nHeight, int32_t nWidth, int32_t degree,
                       const int32_t* pScaleTableX, const int32_t* pScaleTableY, const int32_t* pOffsetTableY,
                       int32_t nTableLength, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override {
        // Named because it is used twice: as the effect's parameters and to work out the table
        // size that must fit in 32 bits.
        const RadialBlurParams params{degree, pScaleTableX, pScaleTableY, pOffsetTableY, nTableLength};
        return Run({nWidth, nHeight, pSrc, pDst, 1, pDevSrc, ppDevDst, bCopyToHost}, params, effects::RadialBlur,
                   TableBytes(params));
    }
    // The caller's bRGB goes into the frame, not into the parameters. tableBytes stays 0, so no
    // table size is checked for the two ray tables.
    HRESULT LightRay(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t degree,
                     float fCenterX, float fCenterY, const int32_t* pRayTableX, const int32_t* pRayTableY,
                     uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override {
        return Run({nWidth, nHeight, pSrc, pDst, bRGB, pDevSrc, ppDevDst, bCopyToHost},
                   LightRayParams{degree, fCenterX, fCenterY, pRayTableX, pRayTableY}, effects::LightRay);
    }
    // pDst may be null here, as in the other methods that use Run, unless bCopyToHost is 1; the
    // result is then reached through ppDevDst.
    HRESULT PenInk(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float fBlackLevel,
                   uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override {
        return Run({nWidth, nHeight, pSrc, pDst, bRGB, pDevSrc, ppDevDst, bCopyToHost}, PenInkParams{fBlackLevel},
                   effects::PenInk);
    }
    // The segment count and offsets go to the effect as given; the call frame checks only the
    // frame and its sizes, so limits on them are the effect's business.
    HRESULT Kaleidoscope(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float angle2,
                         int32_t segmentNum, int32_t xOffset, int32_t yOffset, uint8_t bRGB, uint32_t* pDevSrc,
                         uint32_t** ppDevDst, uint8_t bCopyToHost) override {
        return Run({nWidth, nHeight, pSrc, pDst, bRGB, pDevSrc, ppDevDst, bCopyToHost},
                   KaleidoscopeParams{angle2, segmentNum, xOffset, yOffset}, effects::Kaleidoscope);
    }
    // quantization and blurRadius are neighbours of one type, both here and in the struct, so a
    // swap would compile.
    HRESULT Abstractionism(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float fParamScale,
                           int32_t blurRadius, int32_t quantization, uint8_t bRGB, uint32_t* pDevSrc,
                           uint32_t** ppDevDst, uint8_t bCopyToHost) override {
        return Run({nWidth, nHeight, pSrc, pDst, bRGB, pDevSrc, ppDevDst, bCopyToHost},
                   AbstractionismParams{fParamScale, blurRadius, quantization}, effects::Abstractionism);
    }
    // Scratch size depends on the frame alone, not on blurRadius; only GaussianBlur pads its input
    // frame.
    HRESULT ColorEdge(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
                      uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override {
        return Run({nWidth, nHeight, pSrc, pDst, bRGB, pDevSrc, ppDevDst, bCopyToHost}, ColorEdgeParams{blurRadius},
                   effects::ColorEdge);
    }
    // The struct is filled by position from seven int32_t values, so a change to its field order
    // must be repeated here.
    HRESULT ColorPainting(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius1,
                          int32_t blurRadius2, int32_t blurRadius3, int32_t blurRadiusColor, int32_t nContrast1,
                          int32_t nContrast2, int32_t adjustLevel, uint8_t bRGB, uint32_t* pDevSrc,
                          uint32_t** ppDevDst, uint8_t bCopyToHost) override {
        return Run({nWidth, nHeight, pSrc, pDst, bRGB, pDevSrc, ppDevDst, bCopyToHost},
                   ColorPaintingParams{blurRadius1, blurRadius2, blurRadius3, blurRadiusColor, nContrast1, nContrast2,
                                       adjustLevel},
                   effects::ColorPainting);
    }
    // nReserved is dropped. The method has no format argument, so bRGB is fixed at 1. The count
    // types bound the input: kernelNumber is at most 255 and lightNumber at most 65535.
    HRESULT Bloom(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, uint32_t nReferenceWidth,
                  int32_t /*nReserved*/, const int32_t* pKernelPos, const float* pWeight, uint8_t kernelNumber,
                  uint16_t lightNumber, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override {
        return Run({nWidth, nHeight, pSrc, pDst, 1, pDevSrc, ppDevDst, bCopyToHost},
                   BloomParams{nReferenceWidth, pKernelPos, pWeight, kernelNumber, lightNumber}, effects::Bloom);
    }
    // The two parameters differ in type: blurRadius is an integer and fBlendDegree a float, and
    // the braces reject a float given for the integer field.
    HRESULT Glow(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
                 float fBlendDegree, uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst,
                 uint8_t bCopyToHost) override {
        return Run({nWidth, nHeight, pSrc, pDst, bRGB, pDevSrc, ppDevDst, bCopyToHost},
                   GlowParams{blurRadius, fBlendDegree}, effects::Glow);
    }
    // Fixes bRGB at 1. The struct is shared with ReplaceColor_YUV, so the format flag and the
    // effect function are all that separate the two methods.
    HRESULT ReplaceColor_RGB(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t nOriY,
                             int32_t nOriCb, int32_t nOriCr, int32_t nRepY, int32_t nRepCb, int32_t nRepCr,
                             int32_t nAngleTolerance, uint32_t* pDevSrc, uint32_t** ppDevDst,
                             uint8_t bCopyToHost) override {
        return Run({nWidth, nHeight, pSrc, pDst, 1, pDevSrc, ppDevDst, bCopyToHost},
                   ReplaceColorParams{nOriY, nOriCb, nOriCr, nRepY, nRepCb, nRepCr, nAngleTolerance},
                   effects::ReplaceColor_RGB);
    }
    // The third literal after the sides and pointers, 0, marks the frame as not RGB; it must
    // change together with the effect function.
    HRESULT ReplaceColor_YUV(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t nOriY,
                             int32_t nOriCb, int32_t nOriCr, int32_t nRepY, int32_t nRepCb, int32_t nRepCr,
                             int32_t nAngleTolerance, uint32_t* pDevSrc, uint32_t** ppDevDst,
                             uint8_t bCopyToHost) override {
        return Run({nWidth, nHeight, pSrc, pDst, 0, pDevSrc, ppDevDst, bCopyToHost},
                   ReplaceColorParams{nOriY, nOriCb, nOriCr, nRepY, nRepCb, nRepCr, nAngleTolerance},
                   effects::ReplaceColor_YUV);
    }
    // Writes pDst on every call, so pDst must not be null even when bCopyToHost is 0. The four
    // reserved arguments are ignored.
    HRESULT PencilSketch(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
                         int32_t nEdgeDegree, int32_t nEdgeIntensity, uint8_t bColor, int32_t /*nReserved1*/,
                         int32_t /*nReserved2*/, int32_t /*nReserved3*/, int32_t /*nReserved4*/,
                         const uint8_t* pbyRandomTable, uint32_t* pDevSrc, uint32_t** ppDevDst,
                         uint8_t bCopyToHost) override {
        // The frame is not padded, so the input has N pixels. StrokeTableBytes depends on the
        // sides alone, and a result past INT32_MAX fails the call even where the scratch size
        // would fit.
        return RunWritingHost({nWidth, nHeight, pSrc, pDst, 1, pDevSrc, ppDevDst, bCopyToHost},
                              ScratchBytes(nWidth, nHeight), frame::PixelCount(nWidth, nHeight),
                              PencilSketchParams{blurRadius, nEdgeDegree, nEdgeIntensity, bColor, pbyRandomTable},
                              effects::PencilSketch, StrokeTableBytes(nWidth, nHeight));
    }
    // Five reserved arguments are ignored, the first of them in the place of PencilSketch's
    // blurRadius. pbyDstEdge and pDstGray go to the effect unchecked; CallFrame::Accepts tests
    // only the frame's own pointers.
    HRESULT PencilSketch2(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst,
                          int32_t /*nReserved1*/, int32_t nEdgeDegree, int32_t nEdgeIntensity,
                          int32_t /*nReserved2*/, int32_t /*nReserved3*/, int32_t /*nReserved4*/,
                          int32_t /*nReserved5*/, uint8_t* pbyDstEdge, uint32_t* pDstGray, uint32_t* pDevSrc,
                          uint32_t** ppDevDst, uint8_t bCopyToHost) override {
        // For 640 x 480, N is 307200 and the scratch size is (307200 / 256 + 1) * 1024 = 1229824
        // bytes. No table size is given, so that check passes with 0.
        return RunWritingHost({nWidth, nHeight, pSrc, pDst, 1, pDevSrc, ppDevDst, bCopyToHost},
                              ScratchBytes(nWidth, nHeight), frame::PixelCount(nWidth, nHeight),
                              PencilSketch2Params{nEdgeDegree, nEdgeIntensity, pbyDstEdge, pDstGray},
                              effects::PencilSketch2);
    }
    // fBlurRadius is a float, unlike the integer radii of the other methods, and is passed on
    // without rounding.
    HRESULT Woodcut_RGB(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float fBlurRadius,
                        uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override {
        return Run({nWidth, nHeight, pSrc, pDst, 1, pDevSrc, ppDevDst, bCopyToHost}, WoodcutParams{fBlurRadius},
                   effects::Woodcut_RGB);
    }
    // Same parameters as Woodcut_RGB, with bRGB fixed at 0.
    HRESULT Woodcut_YUV(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float fBlurRadius,
                        uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override {
        return Run({nWidth, nHeight, pSrc, pDst, 0, pDevSrc, ppDevDst, bCopyToHost}, WoodcutParams{fBlurRadius},
                   effects::Woodcut_YUV);
    }
    // CenterX and CenterY are signed and are not compared with the frame's sides here.
    HRESULT FishEye_NoInverse(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float curvature,
                              float fRadiusRatio, int32_t CenterX, int32_t CenterY, uint32_t* pDevSrc,
                              uint32_t** ppDevDst, uint8_t bCopyToHost) override {
        return Run({nWidth, nHeight, pSrc, pDst, 1, pDevSrc, ppDevDst, bCopyToHost},
                   FishEyeParams{curvature, fRadiusRatio, CenterX, CenterY}, effects::FishEye_NoInverse);
    }
    // Takes the same struct as FishEye_NoInverse; the effect function alone selects the inverse
    // form.
    HRESULT FishEye_Inverse(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, float curvature,
                            float fRadiusRatio, int32_t CenterX, int32_t CenterY, uint32_t* pDevSrc,
                            uint32_t** ppDevDst, uint8_t bCopyToHost) override {
        return Run({nWidth, nHeight, pSrc, pDst, 1, pDevSrc, ppDevDst, bCopyToHost},
                   FishEyeParams{curvature, fRadiusRatio, CenterX, CenterY}, effects::FishEye_Inverse);
    }
    // bRGB sits in the middle of the region's arguments but belongs to the frame, so it is left
    // out of the Region below.
    HRESULT MoonLight(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t nDegree,
                      int32_t nTopBound, int32_t nBottomBound, int32_t nRightBound, int32_t nLeftBound, uint8_t bRGB,
                      int32_t nRegionShape, float fGradient, uint8_t bInverse, uint32_t* pDevSrc,
                      uint32_t** ppDevDst, uint8_t bCopyToHost) override {
        // Filled by position: top, bottom, right, left. The four bounds share a type, so putting
        // left before right would compile and exchange them.
        const Region region{nTopBound, nBottomBound, nRightBound, nLeftBound, nRegionShape, fGradient, bInverse};
        return Run({nWidth, nHeight, pSrc, pDst, bRGB, pDevSrc, ppDevDst, bCopyToHost},
                   MoonLightParams{nDegree, region}, effects::MoonLight);
    }
    // With blurRadius as the only parameter, this has the same shape as ColorEdge; the struct type
    // keeps the two effects from being mixed up.
    HRESULT ChinesePainting(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
                            uint8_t bRGB, uint32_t* pDevSrc, uint32_t** ppDevDst, uint8_t bCopyToHost) override {
        return Run({nWidth, nHeight, pSrc, pDst, bRGB, pDevSrc, ppDevDst, bCopyToHost},
                   ChinesePaintingParams{blurRadius}, effects::ChinesePainting);
    }
    // The argument list is MoonLight's with blurRadius for nDegree, and the Region is built in the
    // same order.
    HRESULT Dreamy(int32_t nWidth, int32_t nHeight, const uint32_t* pSrc, uint32_t* pDst, int32_t blurRadius,
                   int32_t nTopBound, int32_t nBottomBound, int32_t nRightBound, int32_t nLeftBound, uint8_t bRGB,
                   int32_t nRegionShape, float fGradient, uint8_t bInverse, uint32_t* pDevSrc, uint32_t** ppDevDst,
                   uint8_t bCopyToHost) override {
        const Region region{nTopBound, nBottomBound, nRightBound, nLeftBound, nRegionShape, fGradient, bInverse};
        return Run({nWidth, nHeight, pSrc, pDst, bRGB, pDevSrc, ppDevDst, bCopyToHost},
                   DreamyParams{blurRadius, region}, effects::Dreamy);
    }

#if defined(_WIN32) && !defined(_MSC_VER)
    // Stands in for the deleting destructor in Windows builds by other compilers, whose C++ ABI
    // may lay out a virtual destructor's table entries differently from MSVC. With bit 0 of flags
    // set the object is gone on return, so the returned pointer must not be used.
    void* ScalarDeletingDestructor(unsigned int flags) override;
#endif

private:
    // A method that hands its result out, and copies it to pDst when asked. `tableBytes`: the
    // largest table that the parameters alone size (MethodFrame).
    template <class Params>
    HRESULT Run(const FrameArguments& frame, const Params& params, bool (*effect)(EffectCall&, const Params&),
                int64_t tableBytes = 0) {
        // Serves as the input pixel count, since the frame is not padded.
        const int64_t pixels = frame::PixelCount(frame.nWidth, frame.nHeight);
        // For 100 x 50, N is 5000 and the scratch size is (5000 / 256 + 1) * 1024 = 20480 bytes,
        // room for 5120 pixels. An empty frame still gets 1024 bytes. The false leaves ppDevDst
        // and bCopyToHost as the caller set them.
        return frame_.Run({frame, ScratchBytes(frame.nWidth, frame.nHeight), pixels, false, tableBytes}, params,
                          effect);
    }

    // A method that writes pDst on every call and hands nothing out, with its input frame of
    // `scratchBytes` / 4 pixels (the padded frame of slot 0, or else N pixels in P).
    template <class Params>
    HRESULT RunWritingHost(const FrameArguments& frame, int64_t scratchBytes, int64_t inputPixels, const Params& params,
                           bool (*effect)(EffectCall&, const Params&), int64_t tableBytes = 0) {
        // A copy, as the caller's frame is const and two of its fields must change.
        FrameArguments hostOnly = frame;
        // With null here the call frame has nowhere to store a result pointer, so the caller's
        // *ppDevDst keeps its old value.
        hostOnly.ppDevDst = nullptr;
        // The caller's flag has no effect on these methods; the true passed below is what makes
        // pDst required.
        hostOnly.bCopyToHost = 0;
        return frame_.Run({hostOnly, scratchBytes, inputPixels, true, tableBytes}, params, effect);
    }

    // First, so that it goes last: the object's buffers are released before the workers stop.
    device::BackendUser backendUser_;
    // Shared by all methods of the object, so a call to any one of them ends the life of the
    // device frame the last one handed out, unless that frame is passed in and comes back as the
    // result. It cannot be copied, and so neither can a Vexlor.
    CallFrame frame_;
};

}  // namespace vexlor
