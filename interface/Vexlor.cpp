#include "interface/Vexlor.h"

#include "effects/Effects.h"
