// The layers of a pencil sketch, for the host to combine: a soft gray frame (contrast raised,
// box-blurred, turned to gray), the same frame brightened, and an edge mask found on the luma of
// the unblurred frame. All three go to host memory; the effect reads RGB frames only.
#include "effects/Effects.h"
#include "kernels/BoxBlur.h"

namespace vexlor::effects {
namespace {

constexpr int kBlurRadius = 4;
constexpr int kBrightening = 25;

// The per-pixel kernels run under a pixel launch; the threads past the last pixel write nothing.

template <class Tone>
__device__ __forceinline__ uint32_t MapChannels(uchar4 pixel, Tone tone) {
    return Pack(tone(pixel.x), tone(pixel.y), tone(pixel.z));
}

__device__ __forceinline__ uint32_t GrayPixel(int value) { return Pack(value, value, value); }

// Gain 4915 / 4096 about the tone 128, the shift flooring.
__global__ void RaiseContrast(Texture<uchar4> frame, uint32_t pixels, uint32_t* dst) {
    const uint32_t i = PixelIndex();
    if (i >= pixels) return;
    dst[i] = MapChannels(tex1Dfetch(frame, i), [](int c) { return ClampToByte(((c * 4915 - 627072) >> 12) + 128); });
}

__global__ void TurnGray(Texture<uchar4> frame, uint32_t pixels, uint32_t* dst) {
    const uint32_t i = PixelIndex();
    if (i >= pixels) return;
    const uchar4 pixel = tex1Dfetch(frame, i);
    dst[i] = GrayPixel(Luma(pixel.x, pixel.y, pixel.z));
}

__global__ void Brighten(Texture<uchar4> frame, uint32_t pixels, uint32_t* dst) {
    const uint32_t i = PixelIndex();
    if (i >= pixels) return;
    dst[i] = MapChannels(tex1Dfetch(frame, i), [](int c) { return ClampToByte(c + kBrightening); });
}

__global__ void LumaPlane(Texture<uchar4> frame, uint32_t pixels, uint8_t* dst) {
    const uint32_t i = PixelIndex();
    if (i >= pixels) return;
    const uchar4 pixel = tex1Dfetch(frame, i);
    dst[i] = static_cast<uint8_t>(Luma(pixel.x, pixel.y, pixel.z));
}

// Prewitt gradient of the luma; the outermost rows and columns, and the padding, are never edges.
// The threshold wraps around in 32 bits for any degree the caller passes. Lane-generic
// (language/Lanes.h): every lane reads its neighbours, and those outside the interior keep 0.
struct EdgeMask {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<unsigned char> luma, int width, int height,
                                               uint8_t* dst, int nEdgeDegree, int nEdgeIntensity) const {
        const auto p = place.PixelOfFrame(width);
        const int w = width;
        auto I = [&](int offset) VEXLOR_INLINE_LAMBDA { return As<int>(tex1Dfetch(luma, p.i + offset)); };
        const auto gy = I(w - 1) + I(w) + I(w + 1) - I(-w - 1) - I(-w) - I(-w + 1);
        const auto gx = I(-w + 1) + I(1) + I(w + 1) - I(-w - 1) - I(-1) - I(w - 1);
        const auto interior = p.x > 0 && p.y > 0 && p.x < width - 1 && p.y < height - 1;
        const auto edge = interior && gx * gx + gy * gy > WrappingProduct(nEdgeDegree, 100);
        place.Store(dst, p.i, Select(edge, nEdgeIntensity, 0), true);
    }
};

}  // namespace

bool PencilSketch2(EffectCall& call, const PencilSketch2Params& p) {
    if (p.pbyDstEdge == nullptr || p.pDstGray == nullptr) return false;
    const int64_t padded = frame::PaddedPixelCount(call.pixels());
    device::DeviceBuffer soft, bright, luma, edge;
    if (!soft.Allocate(padded * 4) || !bright.Allocate(padded * 4) || !luma.Allocate(padded) ||
        !edge.Allocate(padded))
        return false;
    const int width = call.width(), height = call.height();
    const auto pixels = static_cast<uint32_t>(call.pixels());
    const LaunchShape launch = call.PixelLaunch();
    // The caller's device frame is only read; the soft gray layer is made in a buffer of the call.
    const FrameBuffer frame = call.Input(), gray = call.Spare();

    device::Launch<RaiseContrast>(launch, call.Pixels(frame), pixels, soft.as<uint32_t>());
    BoxBlur(call.Pixels(soft.as<uint32_t>()), width, height, gray, soft.as<uint32_t>(), kBlurRadius);
    device::Launch<TurnGray>(launch, call.Pixels(soft.as<uint32_t>()), pixels, gray);
    device::Launch<Brighten>(launch, call.Pixels(gray), pixels, bright.as<uint32_t>());
    device::Launch<LumaPlane>(launch, call.Pixels(frame), pixels, luma.as<uint8_t>());
    device::LaunchLanes<EdgeMask>(launch, call.Plane(luma.as<uint8_t>()), width, height, edge.as<uint8_t>(),
                             p.nEdgeDegree, p.nEdgeIntensity);

    call.CopyToHost(call.arguments().pDst, bright.data(), std::size_t{pixels} * 4);
    call.CopyToHost(p.pbyDstEdge, edge.data(), pixels);
    call.CopyToHost(p.pDstGray, gray, std::size_t{pixels} * 4);
    return true;
}

}  // namespace vexlor::effects
