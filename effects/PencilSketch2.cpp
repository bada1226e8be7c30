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
// Lane-generic (language/Lanes.h): a row of lanes reads and writes its run of pixels in one load
// and one store per plane.

// The luma of a pixel's colour bytes, lane by lane.
template <class Pixel>
__device__ __forceinline__ auto LumaOf(const Pixel& pixel) {
    return Lanewise([](int b, int g, int r) VEXLOR_INLINE_LAMBDA { return Luma(b, g, r); }, pixel.x, pixel.y, pixel.z);
}

// Gain 4915 / 4096 about the tone 128, the shift flooring; and the luma of the unblurred frame,
// which the edges are found on.
struct ContrastAndLuma {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> frame, uint32_t pixels,
                                               uint32_t* soft, uint8_t* luma) const {
        const auto i = place.PixelIndex();
        const auto active = i < pixels;
        const auto pixel = tex1Dfetch(frame, As<int>(i));
        auto raise = [](int c) VEXLOR_INLINE_LAMBDA { return ClampToByte(((c * 4915 - 627072) >> 12) + 128); };
        place.Store(soft, i, Pack(Lanewise(raise, pixel.x), Lanewise(raise, pixel.y), Lanewise(raise, pixel.z)),
                    active);
        place.Store(luma, i, LumaOf(pixel), active);
    }
};

// The blurred frame turned to gray, and the gray brightened.
struct GrayAndBright {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<uchar4> soft, uint32_t pixels,
                                               uint32_t* gray, uint32_t* bright) const {
        const auto i = place.PixelIndex();
        const auto active = i < pixels;
        // Each byte of the gray pixel.
        const auto value = LumaOf(tex1Dfetch(soft, As<int>(i))) & 0xFF;
        place.Store(gray, i, Pack(value, value, value), active);
        auto brighten = [](int c) VEXLOR_INLINE_LAMBDA { return ClampToByte(c + kBrightening); };
        const auto brightened = Lanewise(brighten, value);
        place.Store(bright, i, Pack(brightened, brightened, brightened), active);
    }
};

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

    device::LaunchLanes<ContrastAndLuma>(launch, call.Pixels(frame), pixels, soft.as<uint32_t>(), luma.as<uint8_t>());
    BoxBlur(call.Pixels(soft.as<uint32_t>()), width, height, gray, soft.as<uint32_t>(), kBlurRadius);
    device::LaunchLanes<GrayAndBright>(launch, call.Pixels(soft.as<uint32_t>()), pixels, gray, bright.as<uint32_t>());
    device::LaunchLanes<EdgeMask>(launch, call.Plane(luma.as<uint8_t>()), width, height, edge.as<uint8_t>(),
                                  p.nEdgeDegree, p.nEdgeIntensity);

    call.CopyToHost(call.arguments().pDst, bright.data(), std::size_t{pixels} * 4);
    call.CopyToHost(p.pbyDstEdge, edge.data(), pixels);
    call.CopyToHost(p.pDstGray, gray, std::size_t{pixels} * 4);
    return true;
}

}  // namespace vexlor::effects
