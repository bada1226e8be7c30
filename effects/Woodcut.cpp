// A two-tone print: the frame's gray is blurred with a narrow and with a wide box, and a pixel
// prints black where its narrow gray lies clearly below the wide gray around it (dark strokes and
// the dark side of edges), white everywhere else. One pipeline serves RGB and YUV frames; they
// differ only in how the gray is read and how white and black are written.
#include "effects/Effects.h"
#include "kernels/BoxBlur.h"

namespace vexlor::effects {
namespace {

// The gray of an RGB pixel is its integer luma; white and black are the full-range extremes.
struct RgbPrint {
    static constexpr uint32_t kWhite = 0x00FFFFFF, kBlack = 0x00000000;
    static __device__ __forceinline__ uint8_t Gray(uchar4 pixel) {
        return static_cast<uint8_t>(Luma(pixel.x, pixel.y, pixel.z));
    }
};

// The gray of a YUV pixel is its Y; white and black are Y 235 and Y 16 with U = V = 128.
struct YuvPrint {
    static constexpr uint32_t kWhite = 0x00EB8080, kBlack = 0x00108080;
    static __device__ __forceinline__ uint8_t Gray(uchar4 pixel) { return pixel.z; }
};

// Pixel launch: both planes get the same gray in one pass.
template <class Format>
__global__ void WoodcutGray(Texture<uchar4> frame, uint8_t* narrow, uint8_t* wide) {
    const uint32_t i = PixelIndex();
    narrow[i] = wide[i] = Format::Gray(tex1Dfetch(frame, i));
}

// Whether pixel i prints white. Below the wide gray the narrow gray is scaled down to 0 over the
// last 2.5 %, so it survives only just under the wide gray. The quotients are the correctly
// rounded ones on both backends: an approximate division could make a / a fall short of 1.
__device__ __forceinline__ bool PrintsWhite(const Texture<unsigned char>& narrowGray,
                                            const Texture<unsigned char>& wideGray, uint32_t i) {
    const unsigned char narrow = tex1Dfetch(narrowGray, i);
    const float a = narrow, m = tex1Dfetch(wideGray, i);
    const float q = a / m;  // a wide gray of 0 gives +inf, or NaN for a = 0
    uint32_t printed = narrow;
    if (q < 1.0f) {
        const float t = 1.0f - q < 0.025f ? 1.0f - q : 0.025f;
        const float u = (0.025f - t) / 0.025f;
        printed = TruncateToUint(a * u) & 0xFF;
    }
    return printed != 0;
}

// Pixel launch: the print.
template <class Format>
__global__ void WoodcutPrint(Texture<unsigned char> narrow, Texture<unsigned char> wide, uint32_t* dst) {
    const uint32_t i = PixelIndex();
    dst[i] = PrintsWhite(narrow, wide, i) ? Format::kWhite : Format::kBlack;
}

struct BlurRadii {
    int narrow, wide;
};

// The wide radius is the caller's, raised to at least 1 (NaN too); the narrow one a fifth of it.
BlurRadii Radii(float fBlurRadius) {
    const float h = fBlurRadius >= 1.0f ? fBlurRadius : 1.0f;
    return {TruncateToInt(static_cast<float>(double{h} / 5.0)), TruncateToInt(h)};
}

template <class Format>
bool Print(EffectCall& call, const WoodcutParams& p) {
    const std::size_t planeBytes = frame::PaddedPixelCount(call.pixels());
    device::DeviceBuffer narrow, wide, narrowTemp, wideTemp;
    if (!narrow.Allocate(planeBytes) || !wide.Allocate(planeBytes) || !narrowTemp.Allocate(planeBytes) ||
        !wideTemp.Allocate(planeBytes))
        return false;
    const BlurRadii radii = Radii(p.fBlurRadius);
    const int width = call.width(), height = call.height();
    auto plane = [](const device::DeviceBuffer& buffer) { return buffer.as<uint8_t>(); };

    device::Launch<WoodcutGray<Format>>(call.PixelLaunch(), call.Pixels(call.Input()), plane(narrow), plane(wide));
    BoxBlur(call.Plane(plane(narrow)), width, height, plane(narrowTemp), plane(narrow), radii.narrow);
    BoxBlur(call.Plane(plane(wide)), width, height, plane(wideTemp), plane(wide), radii.wide);
    // The caller's device frame is only read: the print goes to a buffer of the call.
    const FrameBuffer result = call.Spare();
    device::Launch<WoodcutPrint<Format>>(call.PixelLaunch(), call.Plane(plane(narrow)), call.Plane(plane(wide)),
                                         result);
    return call.Finish(result);
}

}  // namespace

bool Woodcut_RGB(EffectCall& call, const WoodcutParams& p) { return Print<RgbPrint>(call, p); }

bool Woodcut_YUV(EffectCall& call, const WoodcutParams& p) { return Print<YuvPrint>(call, p); }

}  // namespace vexlor::effects
