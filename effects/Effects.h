// The effects, one per interface method: each runs in an effect call, which has staged the frame,
// with its parameters struct, and reports whether it could run (false for parameters it refuses
// and when the device is out of memory).
#pragma once

#include "call/EffectCall.h"
#include "effects/Params.h"

namespace vexlor::effects {

bool GaussianBlur(EffectCall& call, const GaussianBlurParams& p);
bool RadialBlur(EffectCall& call, const RadialBlurParams& p);
bool LightRay(EffectCall& call, const LightRayParams& p);
bool PenInk(EffectCall& call, const PenInkParams& p);
bool Kaleidoscope(EffectCall& call, const KaleidoscopeParams& p);
bool Abstractionism(EffectCall& call, const AbstractionismParams& p);
bool ColorEdge(EffectCall& call, const ColorEdgeParams& p);
bool ColorPainting(EffectCall& call, const ColorPaintingParams& p);
bool Bloom(EffectCall& call, const BloomParams& p);
bool Glow(EffectCall& call, const GlowParams& p);
bool ReplaceColor_RGB(EffectCall& call, const ReplaceColorParams& p);
bool ReplaceColor_YUV(EffectCall& call, const ReplaceColorParams& p);
bool PencilSketch(EffectCall& call, const PencilSketchParams& p);
bool PencilSketch2(EffectCall& call, const PencilSketch2Params& p);
bool Woodcut_RGB(EffectCall& call, const WoodcutParams& p);
bool Woodcut_YUV(EffectCall& call, const WoodcutParams& p);
bool FishEye_NoInverse(EffectCall& call, const FishEyeParams& p);
bool FishEye_Inverse(EffectCall& call, const FishEyeParams& p);
bool MoonLight(EffectCall& call, const MoonLightParams& p);
bool ChinesePainting(EffectCall& call, const ChinesePaintingParams& p);
bool Dreamy(EffectCall& call, const DreamyParams& p);

}  // namespace vexlor::effects
