// The effects, one per interface method (effects/MethodTable.h): each runs in an effect call, which
// has staged the frame, with its parameters struct, and reports whether it could run (false for
// parameters it refuses and when the device is out of memory). effects/<Effect>.cpp defines it.
#pragma once

#include "call/EffectCall.h"
#include "effects/MethodTable.h"
#include "effects/Params.h"

namespace vexlor::effects {

#define VEXLOR_DECLARE_EFFECT(name, Params, ...) bool name(EffectCall& call, const Params& p);
VEXLOR_METHODS(VEXLOR_DECLARE_EFFECT)
#undef VEXLOR_DECLARE_EFFECT

}  // namespace vexlor::effects
