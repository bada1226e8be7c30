// Dreamy: the frame is box-blurred, the blurred copy is screened over the frame to form the effect
// layer, and the layer is mixed into the frame through a feathered box or ellipse. The effect works
// in RGB.
#include "effects/Effects.h"
#include "kernels/BoxBlur.h"
#include "kernels/RegionBlend.h"

namespace vexlor::effects {
namespace {

// Pixel launch: screens the frame with its blurred copy. The product is divided by 256, not 255,
// so two black pixels give 1. The threads past the last pixel write nothing.
__global__ void DreamyScreen(Texture<uchar4> frame, Texture<uchar4> blurred, int width, int height, uint32_t* dst) {
    const int i = static_cast<int>(PixelIndex());
    if (i >= width * height) return;
    const uchar4 own = tex1Dfetch(frame, i), soft = tex1Dfetch(blurred, i);
    auto screen = [](int a, int b) { return 255 - (((255 - a) * (255 - b)) >> 8); };
    dst[i] = Pack(screen(own.x, soft.x), screen(own.y, soft.y), screen(own.z, soft.z));
}

}  // namespace

bool Dreamy(EffectCall& call, const DreamyParams& p) {
    // A negative radius is refused, as by the other effects that blur.
    if (p.blurRadius < 0) return false;
    const FrameBuffer result = call.NewFrame();
    if (result.empty()) return false;
    const int width = call.width(), height = call.height();
    const FrameBuffer frame = call.Input(), layer = call.Spare();

    BoxBlur(call.Pixels(frame), width, height, layer, result, p.blurRadius);
    device::Launch<DreamyScreen>(call.PixelLaunch(), call.Pixels(frame), call.Pixels(result), width, height, layer);
    // With no region shape the blurred frame is the result.
    const Region& r = p.region;
    LaunchRegionBlend(call.PixelLaunch(), call.Pixels(frame), call.Pixels(layer), width, result, r.nLeftBound,
                      r.nRightBound, r.nTopBound, r.nBottomBound, r.nRegionShape, r.fGradient, r.bInverse);
    return call.Finish(result);
}

}  // namespace vexlor::effects
