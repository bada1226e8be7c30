// Abstractionism: a flat, poster-like picture with a faint relief. The frame is box-blurred, each
// channel is quantized down to a multiple of a step, the luma of the quantized frame is embossed
// along the diagonal from lower left to upper right, and the relief is added back onto the
// quantized colours. The effect works in RGB.
#include "effects/Effects.h"
#include "kernels/BoxBlur.h"

namespace vexlor::effects {
namespace {

constexpr int kFlatRelief = 128;

// Pixel launch: each channel of the blurred frame quantized down to a multiple of the step, and
// the luma of the quantized pixel.
__global__ void QuantizeWithLuma(Texture<uchar4> blurred, uint32_t* dst, uint8_t* luma, int quantization) {
    const uint32_t i = PixelIndex();
    const uchar4 pixel = tex1Dfetch(blurred, static_cast<int>(i));
    auto quantize = [quantization](int channel) { return GuardedDivide(channel, quantization) * quantization; };
    const int blue = quantize(pixel.x), green = quantize(pixel.y), red = quantize(pixel.z);
    dst[i] = Pack(blue, green, red);
    luma[i] = static_cast<uint8_t>(Luma(blue, green, red));
}

// Pixel launch. Interior pixels get the luma of the pixel to their lower left less the luma of
// the one to their upper right, centred on 128; the border, which lacks one of the two, and the
// padding stay flat. Lane-generic (language/Lanes.h): a row of lanes reads and writes the plane a
// run of bytes at a time.
struct Emboss {
    template <class Place>
    __device__ __forceinline__ void operator()(const Place& place, Texture<unsigned char> luma, int width, int height,
                                               uint8_t* relief) const {
        const auto p = place.PixelOfFrame(width);
        const auto interior = 0 < p.x && p.x < width - 1 && 0 < p.y && p.y < height - 1;
        const auto lowerLeft = As<int>(tex1Dfetch(luma, p.i + (width - 1)));
        const auto upperRight = As<int>(tex1Dfetch(luma, p.i + (1 - width)));
        auto clamp = [](int v) VEXLOR_INLINE_LAMBDA { return ClampToByte(v); };
        place.Store(relief, p.i, Select(interior, Lanewise(clamp, lowerLeft - upperRight + kFlatRelief), kFlatRelief),
                    true);
    }
};

// Pixel launch: the relief, scaled, is added to every channel of the quantized frame. At scales far
// above 1 the sums wrap around in 32 bits before the clamp.
__global__ void AddRelief(Texture<uchar4> quantized, Texture<unsigned char> relief, uint32_t* dst, float fParamScale) {
    const uint32_t i = PixelIndex();
    const uchar4 pixel = tex1Dfetch(quantized, static_cast<int>(i));
    const int signedRelief = tex1Dfetch(relief, static_cast<int>(i)) - kFlatRelief;
    const int k = TruncateToInt(fParamScale * static_cast<float>(signedRelief));
    dst[i] = Pack(ClampToByte(WrappingSum(pixel.x, k)), ClampToByte(WrappingSum(pixel.y, k)),
                  ClampToByte(WrappingSum(pixel.z, k)));
}

}  // namespace

bool Abstractionism(EffectCall& call, const AbstractionismParams& p) {
    // Both would divide by zero or less on the way.
    if (p.quantization < 1 || p.blurRadius < 0) return false;
    const std::size_t planeBytes = static_cast<std::size_t>(frame::PaddedPixelCount(call.pixels()));
    device::DeviceBuffer luma, relief;
    if (!luma.Allocate(planeBytes) || !relief.Allocate(planeBytes)) return false;
    const int width = call.width(), height = call.height();
    // The blurred frame and then the result replace the frame: an RGB frame on the device is
    // processed in place and handed back.
    const FrameBuffer frame = call.Input(), quantized = call.Spare();

    BoxBlur(call.Pixels(frame), width, height, quantized, frame, p.blurRadius);
    device::Launch<QuantizeWithLuma>(call.PixelLaunch(), call.Pixels(frame), quantized, luma.as<uint8_t>(),
                                     p.quantization);
    device::LaunchLanes<Emboss>(call.PixelLaunch(), call.Plane(luma.as<uint8_t>()), width, height,
                                relief.as<uint8_t>());
    device::Launch<AddRelief>(call.PixelLaunch(), call.Pixels(quantized), call.Plane(relief.as<uint8_t>()), frame,
                              p.fParamScale);
    return call.Finish(frame);
}

}  // namespace vexlor::effects
