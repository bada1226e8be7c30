// The effects of options/Effect.h, one maker per module; Effects() lists them.
#pragma once

#include "options/Effect.h"

namespace vexlor::options {

Effect AbstractEffect();
Effect BloomEffect();
Effect ChinesePaintingEffect();
Effect ColorEdgeEffect();
Effect ColorPaintingEffect();
Effect DreamyEffect();
Effect FishEyeEffect();
Effect GaussianBlurEffect();
Effect GlowEffect();
Effect KaleidoscopeEffect();
Effect LightRayEffect();
Effect MoonLightEffect();
Effect PencilSketchEffect();
Effect PencilSketch2Effect();
Effect PenInkEffect();
Effect RadialBlurEffect();
Effect ReplaceColorEffect();
Effect WoodcutEffect();

}  // namespace vexlor::options
