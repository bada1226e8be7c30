// The effect of one plug-in, named when it is built.
#include "frei0r/Plugin.h"

const char* const vexlor::frei0r::kEffectName = VEXLOR_FREI0R_EFFECT;
