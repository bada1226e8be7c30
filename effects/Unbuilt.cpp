// Pipelines of effects not built yet: their methods report failure and write nothing.
#include "effects/Effects.h"

namespace vexlor::effects {

// The parameters are unnamed and the body only returns false, so null pointers and zero sizes get
// the same answer as valid input. Output buffers keep their old contents; a caller must test the
// result before reading them.
bool GaussianBlur(Scratch&, const uint32_t*, uint32_t*, int32_t, int32_t, int32_t, const int32_t*, const int32_t*,
                  const int32_t*, uint32_t*) { return false; }

// Overloads the RadialBlur that takes an EffectCall and RadialBlurParams; the argument list
// decides which one runs. Here no table is uploaded and the uint32_t** is not assigned, so a
// pointer that was null before the call is still null after it.
bool RadialBlur(Scratch&, const uint32_t*, uint32_t*, int32_t, int32_t, int32_t, const int32_t*, const int32_t*,
                const int32_t*, int32_t, uint32_t*, uint32_t**, uint8_t) { return false; }

// From here on the two leading int32_t values precede the pixel pointers, while the two blurs
// above take the pointers first.
bool PenInk(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, float, uint8_t, uint32_t*, uint32_t**, uint8_t) {
    return false;
}

bool Abstractionism(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, float, int32_t, int32_t, uint8_t,
                    uint32_t*, uint32_t**, uint8_t) { return false; }

bool ColorEdge(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, int32_t, uint8_t, uint32_t*, uint32_t**,
               uint8_t) { return false; }

// Seven int32_t values stand in a row, so the compiler accepts a call that swaps two of them.
bool ColorPainting(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t,
                   int32_t, int32_t, uint8_t, uint32_t*, uint32_t**, uint8_t) { return false; }

bool Bloom(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, uint32_t, int32_t, const int32_t*, const float*,
           uint8_t, uint16_t, uint32_t*, uint32_t**, uint8_t) { return false; }

bool Glow(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, int32_t, float, uint8_t, uint32_t*, uint32_t**,
          uint8_t) { return false; }

// Separate from the EffectCall overload: changes to the ReplaceColor template do not reach this
// one or its YUV twin.
bool ReplaceColor_RGB(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, int32_t, int32_t, int32_t, int32_t,
                      int32_t, int32_t, int32_t, uint32_t*, uint32_t**, uint8_t) { return false; }

bool ReplaceColor_YUV(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, int32_t, int32_t, int32_t, int32_t,
                      int32_t, int32_t, int32_t, uint32_t*, uint32_t**, uint8_t) { return false; }

bool PencilSketch(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, int32_t, int32_t, int32_t, uint8_t,
                  const uint8_t*, uint32_t*) { return false; }

bool PencilSketch2(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, int32_t, int32_t, uint8_t*, uint32_t*,
                   uint32_t*) { return false; }

// The EffectCall overload raises a NaN radius to 1; here the float is never looked at.
bool Woodcut_RGB(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, float, uint32_t*, uint32_t**, uint8_t) {
    return false;
}

bool Woodcut_YUV(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, float, uint32_t*, uint32_t**, uint8_t) {
    return false;
}

bool MoonLight(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t,
               uint8_t, int32_t, float, uint8_t, uint32_t*, uint32_t**, uint8_t) { return false; }

bool ChinesePainting(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, int32_t, uint8_t, uint32_t*, uint32_t**,
                     uint8_t) { return false; }

// The parameter types match MoonLight's one for one, so only the name tells the two apart and a
// mix-up still compiles.
bool Dreamy(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, int32_t, int32_t, int32_t, int32_t, int32_t,
            uint8_t, int32_t, float, uint8_t, uint32_t*, uint32_t**, uint8_t) { return false; }

}  // namespace vexlor::effects
