// Pipelines of effects not built yet: their methods report failure and write nothing.
#include "effects/Effects.h"

namespace vexlor::effects {


bool Kaleidoscope(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, float, int32_t, int32_t, int32_t, uint8_t,
                  uint32_t*, uint32_t**, uint8_t) { return false; }



bool FishEye_NoInverse(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, float, float, int32_t, int32_t,
                       uint32_t*, uint32_t**, uint8_t) { return false; }

bool FishEye_Inverse(Scratch&, int32_t, int32_t, const uint32_t*, uint32_t*, float, float, int32_t, int32_t,
                     uint32_t*, uint32_t**, uint8_t) { return false; }


}  // namespace vexlor::effects
